#pragma once

#include <cstddef>
#include <string>

// How a fetch ended: its text sampled, a failure shown on white, or the time-out.
enum class FetchEnding { Parsed, Error, TimedOut };

// Why a fetch ended as it did, as data: the window's caption, the headless line, the alerts and
// the metrics each make of it what they need.
struct FetchCause {
    enum class Kind {
        None,        // the text was parsed
        Socket,      // the bare form's connection; code is the socket's error
        Network,     // the URL form's network access; code is the reply's error
        Tls,         // the certificate was not accepted; code is the TLS error
        HttpStatus,  // an answer other than 2xx; code is the status
        TimeOut,     // nothing parsed within the time-out
        Refused,     // the setting is never asked
    };
    Kind kind = Kind::None;
    int code = 0;
    // What is told of it, Windows-1251: the error's own description, "HTTP 404: страница не
    // найдена", "Time out", or why the setting is not asked. Empty for a parsed text.
    std::string text;

    bool operator==(const FetchCause&) const = default;
};

FetchCause TimeOutCause();

// The status label's caption for a fetch that ended: the duration and the characters received
// of a parsed text, "Ошибко!, " and the cause of an error, "Time out".
std::string EndingCaption(FetchEnding ending, const FetchCause& cause, double seconds,
                          std::size_t characters, char decimalSeparator);
