/*
 * Hands the whole process to run(), which does not return.
 */
#include "app/run.hpp"

int main() {
    quillmark::app::run();
}
