#pragma once

#include <string_view>

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QProcess>
#include <QSslError>
#include <QString>

// Why something failed, in Russian, beginning in lower case. The texts of the files' and the
// logs' code and the C library's reasons go through ReasonText (logs/ReasonText.h); Qt's
// errors are told by their codes, not by Qt's texts, which are English unless a translation
// happens to be installed and to hold them.
QString RussianReason(std::string_view error);

QString SocketReason(QAbstractSocket::SocketError error);
QString NetworkReason(QNetworkReply::NetworkError error);
QString ProcessReason(QProcess::ProcessError error);
QString SslReason(QSslError::SslError error);
