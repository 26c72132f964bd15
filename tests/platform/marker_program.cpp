// A program that shows it ran: writes "ran" to the file its first argument names.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 64;
    }
    FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        return 65;
    }
    std::fputs("ran\n", file);
    return std::fclose(file) == 0 ? 0 : 66;
}
