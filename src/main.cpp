// Placeholder entry point; the command interpreter replaces it.
int main() { return 0; }
