#pragma once

#include <string>

// A throwaway CA and a server certificate for 127.0.0.1 and localhost signed by it, made in a
// test's folder with the openssl command, valid for two days. Files are named after prefix, so
// one folder can hold two unrelated sets. ok is false, with openssl's words in error, when the
// command is missing or fails.
struct TestCertificates {
    std::string caFile;           // the CA's certificate, PEM: what a client is told to trust
    std::string certificateFile;  // the server's certificate, PEM
    std::string keyFile;          // the server's key, PEM
    bool ok = false;
    std::string error;
};

TestCertificates MakeTestCertificates(const std::string& folder, const std::string& prefix);

// Another server certificate from the CA of ca, for the names given the openssl way
// ("DNS:elsewhere.example"), its subject's common name commonName, its files named after
// prefix.
TestCertificates MakeServerCertificate(const TestCertificates& ca, const std::string& folder,
                                       const std::string& prefix,
                                       const std::string& subjectAltNames,
                                       const std::string& commonName = "kordaxi-test-server");

// Sets an environment variable for one scope and puts the old value back at its end.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};
