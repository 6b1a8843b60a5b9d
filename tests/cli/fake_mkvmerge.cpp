// A stand-in for MKVToolNix's mkvmerge.exe in the Windows tests, where no shell script can stand
// in: it answers --version as mkvmerge 74 does, and for `@FILE` copies the option file it was
// given to seen.json in the working folder and reports the mux done. The MKV is the .part file
// Korvald made; the stand-in leaves it as it is.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("mkvmerge v74.0.0 ('You Oughta Know') 64-bit");
        return 0;
    }
    if (argc != 2 || argv[1][0] != '@') {
        std::puts("#GUI#error the stand-in takes --version or @FILE");
        return 2;
    }
    std::ifstream in(argv[1] + 1, std::ios::binary);
    std::ofstream out("seen.json", std::ios::binary);
    if (!in || !(out << in.rdbuf())) {
        std::puts("#GUI#error cannot copy the option file");
        return 2;
    }
    std::puts("#GUI#progress 100%");
    return 0;
}
