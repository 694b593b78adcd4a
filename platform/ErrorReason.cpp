/*
 * Turns error codes into short Russian phrases, lower-case and without a full stop, so that they
 * fit after a message's own words. One function passes an error text through ReasonText; the other
 * four each switch over one Qt enum. No state is kept, so calls may come in any order. The
 * switches have no default label, which lets a compiler with switch warnings on point out an
 * enumerator that is not handled, while a value outside the cases still gets a general phrase
 * after the switch.
 */
#include "platform/ErrorReason.h"

#include "logs/ReasonText.h"

// ReasonText's bytes are decoded as UTF-8 here, not as the Windows-1251 that FromAnsi expects. The
// local string holds them until QString has made its own copy.
QString RussianReason(std::string_view error) {
    const std::string text = ReasonText(error);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Covers failures of a bare socket. NetworkReason has enumerators with the same names, but they
// belong to another enum with other numbers, so a code must go to the function of its own type.
QString SocketReason(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("в соединении отказано");
        // Qt reports this whenever the other side closes first, so it can also follow a complete
        // answer and need not mean that data was lost.
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("узел закрыл соединение");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("узел не найден");
        // Typical of a missing privilege, such as an ordinary user binding a port below 1024 on
        // Linux.
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("нет доступа к сокету");
        case QAbstractSocket::SocketResourceError:
            return QStringLiteral("не хватает ресурсов для сокета");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("время ожидания сокета истекло");
        // Concerns UDP, where one datagram has to fit whole; a TCP stream has no such limit.
        case QAbstractSocket::DatagramTooLargeError:
            return QStringLiteral("дейтаграмма слишком велика");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("ошибка сети");
        // This and the next address error come from binding a local address, not from reaching a
        // remote one.
        case QAbstractSocket::AddressInUseError:
            return QStringLiteral("адрес уже используется");
        case QAbstractSocket::SocketAddressNotAvailableError:
            return QStringLiteral("адрес недоступен на этой машине");
        case QAbstractSocket::UnsupportedSocketOperationError:
            return QStringLiteral("операция с сокетом не поддерживается");
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return QStringLiteral("прокси требует входа");
        case QAbstractSocket::SslHandshakeFailedError:
            return QStringLiteral("не удалось установить соединение TLS");
        // An earlier operation is still running in the background, so this tells of timing and not
        // of a broken connection.
        case QAbstractSocket::UnfinishedSocketOperationError:
            return QStringLiteral("операция с сокетом не закончена");
        // The proxy cases are kept apart from the plain ones above, so the user can see whether
        // the proxy or the host itself failed.
        case QAbstractSocket::ProxyConnectionRefusedError:
            return QStringLiteral("прокси отказал в соединении");
        case QAbstractSocket::ProxyConnectionClosedError:
            return QStringLiteral("прокси закрыл соединение");
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return QStringLiteral("прокси не ответил вовремя");
        case QAbstractSocket::ProxyNotFoundError:
            return QStringLiteral("прокси не найден");
        case QAbstractSocket::ProxyProtocolError:
            return QStringLiteral("ошибка протокола прокси");
        case QAbstractSocket::OperationError:
            return QStringLiteral("операция недопустима в этом состоянии сокета");
        case QAbstractSocket::SslInternalError:
            return QStringLiteral("внутренняя ошибка TLS");
        case QAbstractSocket::SslInvalidUserDataError:
            return QStringLiteral("неверные данные для TLS");
        case QAbstractSocket::TemporaryError:
            return QStringLiteral("временная ошибка");
        // Leaves the switch instead of returning, so it shares the numbered phrase below with
        // values that have no case.
        case QAbstractSocket::UnknownSocketError:
            break;
    }
    // The number keeps an unnamed error traceable; UnknownSocketError itself is -1 and gives
    // "(-1)".
    return QStringLiteral("неизвестная ошибка сокета (%1)").arg(static_cast<int>(error));
}

// Covers finished or failed requests. Its codes run from the connection through the proxy to the
// content and the server, and each group has its own "unknown" code, so even the vague phrases
// tell which side failed.
QString NetworkReason(QNetworkReply::NetworkError error) {
    switch (error) {
        // Named so that a successful reply does not read as an unknown error with the number 0.
        case QNetworkReply::NoError:
            return QStringLiteral("нет ошибки");
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("в соединении отказано");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("узел закрыл соединение");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("узел не найден");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("время ожидания истекло");
        // Follows from the program's own abort() or close() on the reply, so it does not by itself
        // point to a fault in the network.
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("запрос прерван");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("не удалось установить соединение TLS");
        case QNetworkReply::TemporaryNetworkFailureError:
            return QStringLiteral("сеть временно недоступна");
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("сетевой сеанс не удался");
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return QStringLiteral("фоновый запрос не разрешён");
        // The limit is the one set on the request, so a redirect loop ends here instead of running
        // on.
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("слишком много перенаправлений");
        // Arises under a redirect policy that forbids leaving an encrypted connection for a plain
        // one.
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("перенаправление с HTTPS на HTTP");
        case QNetworkReply::UnknownNetworkError:
            return QStringLiteral("неизвестная ошибка сети");
        case QNetworkReply::ProxyConnectionRefusedError:
            return QStringLiteral("прокси отказал в соединении");
        case QNetworkReply::ProxyConnectionClosedError:
            return QStringLiteral("прокси закрыл соединение");
        // Qt also gives this code when no suitable proxy is offered, which is what
        // EnvironmentProxyFactory causes for a refused setting. The phrase is then less exact than
        // the factory's Refusal().
        case QNetworkReply::ProxyNotFoundError:
            return QStringLiteral("прокси не найден");
        case QNetworkReply::ProxyTimeoutError:
            return QStringLiteral("прокси не ответил вовремя");
        case QNetworkReply::ProxyAuthenticationRequiredError:
            return QStringLiteral("прокси требует входа");
        case QNetworkReply::UnknownProxyError:
            return QStringLiteral("неизвестная ошибка прокси");
        // From here on the codes mostly stand for HTTP statuses: 403 for this one, 405, 404 and
        // 401 for those that follow, leaving out the resend case.
        case QNetworkReply::ContentAccessDenied:
            return QStringLiteral("доступ запрещён");
        case QNetworkReply::ContentOperationNotPermittedError:
            return QStringLiteral("операция не разрешена");
        case QNetworkReply::ContentNotFoundError:
            return QStringLiteral("страница не найдена");
        case QNetworkReply::AuthenticationRequiredError:
            return QStringLiteral("сервер требует входа");
        // Qt had to send the body again, for instance after a login request, but could not read it
        // a second time.
        case QNetworkReply::ContentReSendError:
            return QStringLiteral("запрос не удалось отправить повторно");
        case QNetworkReply::ContentConflictError:
            return QStringLiteral("конфликт с состоянием ресурса");
        case QNetworkReply::ContentGoneError:
            return QStringLiteral("ресурса больше нет");
        // Collects the 4xx statuses without a code of their own, such as 429.
        case QNetworkReply::UnknownContentError:
            return QStringLiteral("неизвестная ошибка ответа");
        // The request's scheme is one that Qt cannot handle, so nothing was sent.
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("протокол не поддерживается");
        case QNetworkReply::ProtocolInvalidOperationError:
            return QStringLiteral("недопустимая операция протокола");
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("ошибка протокола");
        case QNetworkReply::InternalServerError:
            return QStringLiteral("внутренняя ошибка сервера");
        case QNetworkReply::OperationNotImplementedError:
            return QStringLiteral("сервер не поддерживает запрос");
        case QNetworkReply::ServiceUnavailableError:
            return QStringLiteral("сервис недоступен");
        // Collects the 5xx statuses without a code of their own, such as 502.
        case QNetworkReply::UnknownServerError:
            return QStringLiteral("неизвестная ошибка сервера");
    }
    // Reached just by values without a case, since the switch above has no break: the group's own
    // unknown codes have returned already.
    return QStringLiteral("неизвестная ошибка сети (%1)").arg(static_cast<int>(error));
}

// Tells how running a program failed. A program that ends by itself with a non-zero exit code is
// not an error in this sense, and QProcess reports it through exitCode().
QString ProcessReason(QProcess::ProcessError error) {
    switch (error) {
        // The program file is missing or may not be executed; it did not run at all, unlike in the
        // next case.
        case QProcess::FailedToStart:
            return QStringLiteral("программа не запускается");
        case QProcess::Crashed:
            return QStringLiteral("программа упала");
        // A waiting call ran out of time; the program itself may still be running.
        case QProcess::Timedout:
            return QStringLiteral("программа не ответила вовремя");
        case QProcess::WriteError:
            return QStringLiteral("не удалось передать программе данные");
        case QProcess::ReadError:
            return QStringLiteral("не удалось прочитать вывод программы");
        // Also what QProcess holds before anything has failed, so asking too early gives the
        // general phrase. No number is added there, unlike in the other functions.
        case QProcess::UnknownError:
            break;
    }
    return QStringLiteral("неизвестная ошибка программы");
}

// Explains why a TLS peer was not accepted. One handshake can yield several such errors, so a
// caller may need one call for each.
QString SslReason(QSslError::SslError error) {
    switch (error) {
        case QSslError::NoError:
            return QStringLiteral("нет ошибки");
        case QSslError::UnableToGetIssuerCertificate:
            return QStringLiteral("нет сертификата издателя");
        case QSslError::UnableToDecryptCertificateSignature:
            return QStringLiteral("подпись сертификата не расшифровать");
        case QSslError::UnableToDecodeIssuerPublicKey:
            return QStringLiteral("открытый ключ издателя не прочитать");
        case QSslError::CertificateSignatureFailed:
            return QStringLiteral("подпись сертификата неверна");
        // This and the next case depend on the local clock, so a wrong system date produces them
        // for a good certificate too.
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("сертификат ещё не действует");
        case QSslError::CertificateExpired:
            return QStringLiteral("срок сертификата истёк");
        case QSslError::InvalidNotBeforeField:
            return QStringLiteral("в сертификате неверное начало срока");
        case QSslError::InvalidNotAfterField:
            return QStringLiteral("в сертификате неверный конец срока");
        // The host's own certificate is self-signed; in the next case it is the root at the end of
        // its chain. Either way it is not among the authorities known here.
        case QSslError::SelfSignedCertificate:
            return QStringLiteral("сертификат подписан сам собой и не заверен");
        case QSslError::SelfSignedCertificateInChain:
            return QStringLiteral("в цепочке сертификат, подписанный сам собой, и он не заверен");
        // Often a sign that the server did not send its intermediate certificates, or that this
        // machine lacks the root.
        case QSslError::UnableToGetLocalIssuerCertificate:
            return QStringLiteral("нет сертификата издателя среди заверенных на этой машине");
        case QSslError::UnableToVerifyFirstCertificate:
            return QStringLiteral("ни один сертификат не проверить");
        case QSslError::CertificateRevoked:
            return QStringLiteral("сертификат отозван");
        case QSslError::InvalidCaCertificate:
            return QStringLiteral("сертификат удостоверяющего центра неверен");
        case QSslError::PathLengthExceeded:
            return QStringLiteral("цепочка сертификатов слишком длинна");
        case QSslError::InvalidPurpose:
            return QStringLiteral("сертификат не для этой цели");
        case QSslError::CertificateUntrusted:
            return QStringLiteral("сертификату нет доверия для этой цели");
        case QSslError::CertificateRejected:
            return QStringLiteral("сертификат отвергнут для этой цели");
        case QSslError::SubjectIssuerMismatch:
            return QStringLiteral("издатель сертификата не совпадает с субъектом");
        case QSslError::AuthorityIssuerSerialNumberMismatch:
            return QStringLiteral("издатель и номер сертификата не совпадают");
        case QSslError::NoPeerCertificate:
            return QStringLiteral("у узла нет сертификата");
        // The certificate may be valid in itself but was issued for other names, as happens when a
        // host is addressed by its IP address.
        case QSslError::HostNameMismatch:
            return QStringLiteral("имя узла не совпадает ни с одним именем сертификата");
        case QSslError::NoSslSupport:
            return QStringLiteral("TLS здесь недоступен");
        case QSslError::CertificateBlacklisted:
            return QStringLiteral("сертификат в чёрном списке");
        case QSslError::CertificateStatusUnknown:
            return QStringLiteral("состояние сертификата неизвестно");
        // The OCSP cases from here on concern the revocation status a server staples to its
        // handshake, and arise when stapling is enabled in the TLS configuration.
        case QSslError::OcspNoResponseFound:
            return QStringLiteral("нет ответа OCSP");
        case QSslError::OcspMalformedRequest:
            return QStringLiteral("запрос OCSP искажён");
        case QSslError::OcspMalformedResponse:
            return QStringLiteral("ответ OCSP искажён");
        case QSslError::OcspInternalError:
            return QStringLiteral("внутренняя ошибка OCSP");
        case QSslError::OcspTryLater:
            return QStringLiteral("сервер OCSP просит повторить позже");
        // The enumerator is spelled this way in Qt, so correcting it would not compile.
        case QSslError::OcspSigRequred:
            return QStringLiteral("сервер OCSP требует подписанный запрос");
        case QSslError::OcspUnauthorized:
            return QStringLiteral("сервер OCSP не вправе отвечать");
        case QSslError::OcspResponseCannotBeTrusted:
            return QStringLiteral("ответу OCSP нет доверия");
        case QSslError::OcspResponseCertIdUnknown:
            return QStringLiteral("ответ OCSP о неизвестном сертификате");
        case QSslError::OcspResponseExpired:
            return QStringLiteral("ответ OCSP устарел");
        case QSslError::OcspStatusUnknown:
            return QStringLiteral("состояние по ответу OCSP неизвестно");
        // Qt gives this the value -1, so it ends as the phrase below with "(-1)".
        case QSslError::UnspecifiedError:
            break;
    }
    return QStringLiteral("неизвестная ошибка TLS (%1)").arg(static_cast<int>(error));
}
