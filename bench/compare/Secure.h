#pragma once

// A server as a protected site runs it: TLS only, and a login for every request.

#include "Harness.h"
#include "support/TlsKit.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace kvecompare {

class SecureServer
{
public:
    SecureServer()
    {
        const kvetest::TestCertificates tls = kvetest::makeTestCertificates(m_dir.path());
        if (!tls.error.isEmpty())
            throw std::runtime_error(tls.error.toStdString());
        // The host's way of trusting its site's CA: added to the default TLS configuration.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(tls.caFile));
        QSslConfiguration::setDefaultConfiguration(config);

        QProcess hasher;
        hasher.start(kvetest::ServerProcess::program(), {QStringLiteral("--hash-password")});
        hasher.write(password().toUtf8() + '\n');
        hasher.closeWriteChannel();
        hasher.waitForFinished(60000);
        const QByteArray hash = hasher.readAllStandardOutput().trimmed();
        QFile users(m_dir.filePath(QStringLiteral("users")));
        if (!hash.startsWith('$') || !users.open(QIODevice::WriteOnly) ||
            users.write(user().toUtf8() + ':' + hash + ":read\n") < 0)
            throw std::runtime_error("no users file for the TLS server");
        users.close();

        const QString database = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("db"));
        if (!m_process.start({QStringLiteral("--database"), database, QStringLiteral("--seed"),
                              QString::number(rowCount()), QStringLiteral("--users"),
                              users.fileName(), QStringLiteral("--tls-cert"),
                              tls.certificateFile, QStringLiteral("--tls-key"), tls.keyFile}))
            throw std::runtime_error("vendoremp-server over TLS did not start: " +
                                     m_process.log().toStdString());
    }
    static QString user() { return QStringLiteral("bench"); }
    static QString password() { return QStringLiteral("load2bench"); }
    // https://user:password@127.0.0.1:port, the form the control takes a login in.
    QString url() const
    {
        QUrl url(m_process.url());
        url.setUserName(user());
        url.setPassword(password());
        return url.toString();
    }
    QString documentUrl() const
    {
        return url() + QStringLiteral("/VendorEmployee.asp?VendorID=%1").arg(vendor);
    }

private:
    QTemporaryDir m_dir;
    kvetest::ServerProcess m_process;
};

inline SecureServer &secureServer()
{
    static SecureServer server;
    return server;
}

} // namespace kvecompare
