// Placeholder entry point; replaced when the preferences and the data module land.
int main() { return 0; }
