#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A webhook's receiving end on 127.0.0.1: reads each HTTP request whole (headers and a body of
// Content-Length bytes, several on one connection) and answers it with the next status of the
// script, 200 when the script is used up; a status of 0 takes the request and never answers.
// With a certificate and an EC key (PEM files, as MakeTestCertificates makes them) it speaks
// TLS. The body can also be one that never ends, so a client's bound on it shows.
class HookServer : public QObject {
    Q_OBJECT
  public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        qint64 atNs = 0;  // on the steady clock
    };

    explicit HookServer(const std::string& certificateFile = {}, const std::string& keyFile = {});
    ~HookServer() override;

    quint16 Port() const { return server_->serverPort(); }
    std::string Url(const std::string& path = "/hook") const;

    std::deque<int> script;
    QByteArray answerBody = "ok";
    // How answers carry their body: whole, with its length; chunks without end; a declared
    // length of 2 GB, sent without end; a byte every 50 ms under a declared megabyte. None but
    // the first stops before the client closes (or kEndlessLimit is sent on one connection).
    enum class Body { Whole, EndlessChunks, DeclaredHuge, Trickle };
    Body body = Body::Whole;
    static constexpr qint64 kEndlessLimit = qint64{1} << 30;
    // Sent as the Location of an answer with a 3xx status.
    QByteArray location;

    const std::vector<Request>& Requests() const { return requests_; }
    int HandshakeErrors() const { return handshakeErrors_; }
    // Body bytes written on all connections, and connections the client closed.
    qint64 BodyBytesSent() const { return bodyBytesSent_; }
    int Disconnects() const { return disconnects_; }
    // Stops taking connections (a port that refuses) or takes them again.
    void Close() { server_->close(); }

  Q_SIGNALS:
    void Received();

  private:
    void Serve(QTcpSocket* socket);
    void Take(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, int status);
    void Feed(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::vector<Request> requests_;
    QMap<QTcpSocket*, QByteArray> pending_;
    int handshakeErrors_ = 0;
    qint64 bodyBytesSent_ = 0;
    int disconnects_ = 0;
    QMap<QTcpSocket*, qint64> endless_;  // body bytes sent on each connection that feeds one
};
