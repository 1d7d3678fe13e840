// The target that owns the test executables' precompiled GoogleTest headers.
int main() { return 0; }
