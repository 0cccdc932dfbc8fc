// ipass-auth-sim: the authentication program of the simulated iPass reader, for the demo and the
// real-platform tests. Started as the station starts the real one (two arguments, the program
// folder as its working folder), it writes Auth.cod there with the code the simulated reader
// expects for these arguments.
//   ipass-auth-sim ARG1 ARG2
#include <fstream>
#include <iostream>

#include "sim/ipass_reader_sim.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ipass-auth-sim ARG1 ARG2\n";
        return 2;
    }
    std::ofstream out("Auth.cod", std::ios::binary | std::ios::trunc);
    out << ps::sim::IPassReader::ExpectedAuthCode(argv[1], argv[2]) << "\r\n";
    out.flush();
    return out ? 0 : 1;
}
