// Placeholder entry point; replaced when the main window lands.
int main() {
    return 0;
}
