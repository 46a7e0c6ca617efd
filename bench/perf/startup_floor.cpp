// The start-up section's floor for a C++ tool: a program on the system's
// libstdc++ that prints one line and exits, as rz740ctl --version does.
#include <iostream>

int main() {
    std::cout << "rz740\n";
    return 0;
}
