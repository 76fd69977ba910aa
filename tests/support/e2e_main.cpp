#include <gtest/gtest.h>

#include "support/private_session.hpp"

// Run alone, a test process brings its own display and session bus for the programs it starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    quillmark::testing::PrivateSession session;
    return RUN_ALL_TESTS();
}
