/*
 * Gives tests a scratch folder, whole-file reading and writing byte for byte, CP1251 text and
 * filled samples. The folder lives only as long as its TempDir.
 */
#include "tests/common/TestFiles.h"

#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    // mkdtemp writes the chosen letters over the X's, so the path needs a buffer it may change.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kordaxi-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder, and without them the removal would
    // fail. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWholeFile(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string To1251(std::string_view utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP1251 in iconv");
    std::string in(utf8), out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        throw std::runtime_error("not convertible to CP1251");
    // ol is the room left over: for a two-byte "Я" the buffer has 12 bytes, 11 stay unused, and
    // the result is 1 byte long.
    out.resize(out.size() - ol);
    return out;
}

minime MakeSample(double p1, double p2, double p3, double p4, double p5, double date, double time) {
    minime s;
    s.P1 = p1;
    s.P2 = p2;
    s.P3 = p3;
    s.P4 = p4;
    s.P5 = p5;
    s.XDATE = date;
    s.XTIME = time;
    return s;
}
