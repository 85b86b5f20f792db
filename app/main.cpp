#include <cstdio>

// The program's entry point. The shell (window, content, commands) is not built yet.
int main() {
    std::fputs("Subway: the application shell is not built yet; there is nothing to show.\n", stdout);
    return 0;
}
