// Nothing to run: this program exists to be linked. Its build links every object of the portable
// shell with the shell's portable libraries alone, so a symbol that only a toolkit's backend
// defines (a default backend chosen inside the shell, say) fails the build here.
int main() {
    return 0;
}
