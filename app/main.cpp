// vantrel: the toolbar's entry point.
int main() { return 0; }
