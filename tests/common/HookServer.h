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
// TLS.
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

    const std::vector<Request>& Requests() const { return requests_; }
    int HandshakeErrors() const { return handshakeErrors_; }
    // Stops taking connections (a port that refuses) or takes them again.
    void Close() { server_->close(); }

  Q_SIGNALS:
    void Received();

  private:
    void Serve(QTcpSocket* socket);
    void Take(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    std::vector<Request> requests_;
    QMap<QTcpSocket*, QByteArray> pending_;
    int handshakeErrors_ = 0;
};
