/*
 * Makes throwaway keys and certificates by running the openssl command, and sets environment
 * variables for a scope. MakeTestCertificates makes a self-signed CA and then lets SignServer sign
 * a server certificate with it; MakeServerCertificate starts from a CA made earlier and only
 * signs. Both find the CA's key through the name of its certificate file, so the two must stay
 * side by side. The openssl runs for one prefix append to one log, whose text goes into error when
 * a step fails.
 */
#include "tests/common/TestCertificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tests/common/TestFiles.h"

extern char** environ;

namespace {

// Runs openssl with the arguments, its output into log; true when it exits with 0.
bool Openssl(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), "openssl");
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty stdin, openssl cannot sit waiting for input there.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending keeps the words of the first openssl run when the second one writes to the same
    // log.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order they were added: stdout must already be the log when stderr is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself; there is then no child to wait for.
    if (spawned != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

namespace {

// The CA's key lies beside its certificate.
std::string CaKeyOf(const std::string& caFile) {
    // Swaps the last four characters, so the name must end in ".pem" or the like: "t-ca.pem" gives
    // "t-ca.key".
    return caFile.substr(0, caFile.size() - 4) + ".key";
}

// c.caFile must be set before the call. The file names in c are filled in even when openssl then
// fails.
bool SignServer(TestCertificates& c, const std::string& base, const std::string& altNames,
                const std::string& log, const std::string& commonName = "kordaxi-test-server") {
    c.certificateFile = base + "-server.pem";
    c.keyFile = base + "-server.key";
    const std::string request = base + "-server.csr", extensions = base + "-server.ext";
    // x509 -req does not take extensions over from the request by itself, so they reach the
    // certificate through this file.
    WriteFile(extensions,
              "basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=" +
                  altNames + "\n");
    // P-256 keys: made in milliseconds, unlike RSA ones.
    return Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", c.keyFile, "-out", request, "-subj", "/CN=" + commonName},
                   log) &&
           Openssl(
               {"x509", "-req", "-in", request, "-CA", c.caFile, "-CAkey", CaKeyOf(c.caFile),
                "-CAcreateserial", "-out", c.certificateFile, "-days", "2", "-extfile", extensions},
               log);
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& folder, const std::string& prefix) {
    TestCertificates c;
    const std::string base = folder + "/" + prefix, log = base + "-openssl.log";
    c.caFile = base + "-ca.pem";
    c.ok = Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", CaKeyOf(c.caFile), "-out", c.caFile, "-days", "2", "-subj",
                    "/CN=Kordaxi throwaway test CA " + prefix, "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"},
                   log) &&
           SignServer(c, base, "IP:127.0.0.1,DNS:localhost", log);
    if (!c.ok)
        c.error = "openssl failed: " + ReadWholeFile(log);
    return c;
}

TestCertificates MakeServerCertificate(const TestCertificates& ca, const std::string& folder,
                                       const std::string& prefix,
                                       const std::string& subjectAltNames,
                                       const std::string& commonName) {
    TestCertificates c;
    c.caFile = ca.caFile;
    const std::string base = folder + "/" + prefix, log = base + "-openssl.log";
    // With a failed CA, openssl is not run at all.
    c.ok = ca.ok && SignServer(c, base, subjectAltNames, log, commonName);
    if (!c.ok)
        c.error = "openssl failed: " + ReadWholeFile(log);
    return c;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
    // tells a variable that was empty from one that was not set.
    if (const char* old = ::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}
