/*
 * Reads the named file's first line through std names that the using directive brings in
 * unqualified.
 */
#include <fstream>
#include <string>
using namespace std;
string FormUsingNamespace(const string& name) {
    ifstream in(name.c_str());
    string line;
    getline(in, line);
    return line;
}
