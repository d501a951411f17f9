// The entry point of the link checks (vek_add_link_checks in
// cmake/vek_library.cmake): each links one layer library whole.
int main() { return 0; }
