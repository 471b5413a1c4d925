// The control as a site deploys it, driven through its widgets: behind a real nginx as proxy
// (gzip, chunked), over https with a CA made for the test and HTTP/2, through redirects and Basic
// authentication, with the reference server on a temporary database behind it; and documents in
// several encodings served by nginx itself.

#include "ServerProcess.h"
#include "TestDatabase.h"
#include "editing/EditorHarness.h"
#include "support/MessageBoxWatcher.h"

#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

using namespace kvetest;

namespace {

// nginx of the test's own, in a temporary prefix folder, on two free loopback ports: in its
// server blocks @HTTP@ and @HTTPS@ stand for them, @DIR@ for the folder. The folder holds a CA,
// a certificate for 127.0.0.1 it signed (ca.pem, server.pem, server.key) and htpasswd.
struct Nginx
{
    QTemporaryDir dir;
    QProcess process;
    quint16 ports[2] = {};

    ~Nginx()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    bool write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    bool start(QString servers)
    {
        const char *setup = R"sh(set -e
            ec="-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes"
            openssl req -x509 -days 2 -subj "/CN=Test CA" $ec -keyout ca.key -out ca.pem
            openssl req -subj /CN=127.0.0.1 $ec -keyout server.key -out server.csr
            printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >server.ext
            openssl x509 -req -days 2 -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
                -extfile server.ext -out server.pem
            echo "kve:$(openssl passwd -apr1 s3cret)" >htpasswd
            mkdir tmp)sh";
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        sh.start(u"sh"_qs, {u"-c"_qs, QString::fromLatin1(setup)});
        if (!sh.waitForFinished(60000) || sh.exitCode() != 0)
            return false;
        for (quint16 &port : ports) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        // nginx opens every listening socket before it serves: one answering port will do.
        const quint16 up = servers.contains(u"@HTTP@"_qs) ? ports[0] : ports[1];
        servers.replace(u"@HTTP@"_qs, QString::number(ports[0]))
            .replace(u"@HTTPS@"_qs, QString::number(ports[1]));
        const QString config = (geteuid() == 0 ? u"user root;"_qs : QString()) + uR"(
            pid @DIR@/nginx.pid; error_log @DIR@/error.log; events {}
            http { log_format requests '$request_method $request_uri $status $sent_http_content_encoding';
                access_log @DIR@/access.log requests; client_body_temp_path @DIR@/tmp/body;
                proxy_temp_path @DIR@/tmp/proxy; fastcgi_temp_path @DIR@/tmp/fastcgi;
                uwsgi_temp_path @DIR@/tmp/uwsgi; scgi_temp_path @DIR@/tmp/scgi; )"_qs +
                               servers + u"}"_qs;
        if (!write(u"nginx.conf"_qs, QString(config).replace(u"@DIR@"_qs, dir.path()).toUtf8()))
            return false;
        process.start(u"nginx"_qs, {u"-p"_qs, dir.path(), u"-c"_qs, path(u"nginx.conf"_qs),
                                    u"-g"_qs, u"daemon off;"_qs});
        for (int i = 0; i < 100 && !process.waitForFinished(100); ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, up);
            if (socket.waitForConnected(1000))
                return true;
        }
        return false;
    }
    QStringList requests() const
    {
        QFile log(path(u"access.log"_qs));
        return log.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    }
    QByteArray error() const
    {
        QFile log(path(u"error.log"_qs));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
};

const QString kPassword = u"s3cret"_qs;
QStringList g_log; // every message, box and error of the run: the password must be in none

const QString kProxy = u"location / { proxy_pass http://127.0.0.1:@UP@; gzip on; "
                       "gzip_types text/xml; gzip_min_length 0; gzip_proxied any; }"_qs;
const QString kHttps = u"listen 127.0.0.1:@HTTPS@ ssl http2; ssl_certificate @DIR@/server.pem; "
                       "ssl_certificate_key @DIR@/server.key;"_qs;
const QString kAuth = u"auth_basic VendorEmployee; auth_basic_user_file @DIR@/htpasswd;"_qs;

QString server(const QString &body)
{
    return u"server { "_qs + body + u" }\n"_qs;
}

} // namespace

class tst_BehindNginx : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        static const QtMessageHandler shown = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                g_log.append(text);
                shown(type, context, text);
            });
    }
    void loadAndCommit_data();
    void loadAndCommit();
    void documentEncodings();
};

void tst_BehindNginx::loadAndCommit_data()
{
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<QString>("loadError");  // empty: the load works
    QTest::addColumn<QString>("saveError");  // empty: the commit works
    QTest::addColumn<QStringList>("logged"); // what nginx logged, in order (load, post, reload)

    const QString http = u"http://127.0.0.1:@HTTP@"_qs;
    const QString https = u"https://127.0.0.1:@HTTPS@"_qs;
    const QString get = u"GET /VendorEmployee.asp?VendorID=17 "_qs;
    const QString post = u"POST /VendorEmployee.asp "_qs;
    const QStringList plain{get + u"200 gzip"_qs, post + u"200 -"_qs, get + u"200 gzip"_qs};

    QTest::newRow("proxy, gzip, chunked") << server(u"listen 127.0.0.1:@HTTP@; "_qs + kProxy)
                                          << http << true << QString() << QString() << plain;
    QTest::newRow("https, CA of the site, HTTP/2")
        << server(kHttps + kProxy) << https << true << QString() << QString() << plain;
    QTest::newRow("https, CA not trusted")
        << server(kHttps + kProxy) << https << false << u"TLS: "_qs << QString() << QStringList();
    QTest::newRow("http to https 301: the load follows, the post does not")
        << server(
               u"listen 127.0.0.1:@HTTP@; return 301 https://127.0.0.1:@HTTPS@$request_uri;"_qs) +
               server(kHttps + kProxy)
        << http << true << QString() << u"redirect (301)"_qs
        << QStringList{get + u"301 -"_qs, get + u"200 gzip"_qs, post + u"301 -"_qs};
    QTest::newRow("page moved, 308")
        << server(
               u"listen 127.0.0.1:@HTTP@; location ~ ^/old/(.*)$ { return 308 /$1$is_args$args; } "_qs +
               kProxy)
        << http + u"/old"_qs << true << QString() << QString()
        << QStringList{u"GET /old/VendorEmployee.asp?VendorID=17 308 -"_qs,
                       plain[0],
                       u"POST /old/VendorEmployee.asp 308 -"_qs,
                       plain[1],
                       u"GET /old/VendorEmployee.asp?VendorID=17 308 -"_qs,
                       plain[2]};
    QTest::newRow("post moved, 301")
        << server(
               u"listen 127.0.0.1:@HTTP@; if ($request_method = POST) { return 301 /new$uri; } "_qs +
               kProxy)
        << http << true << QString() << u"a post follows only 307 and 308"_qs
        << QStringList{plain[0], post + u"301 -"_qs};
    QTest::newRow("Basic over https: each request once")
        << server(kHttps + kAuth + kProxy) << u"https://kve:s3cret@127.0.0.1:@HTTPS@"_qs << true
        << QString() << QString() << plain;
    QTest::newRow("Basic over https, no credentials")
        << server(kHttps + kAuth + kProxy) << https << true << u"HTTP 401"_qs << QString()
        << QStringList{get + u"401 -"_qs};
    QTest::newRow("Basic over http: credentials only after a 401")
        << server(u"listen 127.0.0.1:@HTTP@; "_qs + kAuth + kProxy)
        << u"http://kve:s3cret@127.0.0.1:@HTTP@"_qs << true << QString() << QString()
        << QStringList{get + u"401 -"_qs, plain[0],          post + u"401 -"_qs,
                       plain[1],          get + u"401 -"_qs, plain[2]};
    QTest::newRow("folder with a blank")
        << server(u"listen 127.0.0.1:@HTTP@; location \"/Vendor Apps/\" { proxy_pass "
                  "http://127.0.0.1:@UP@/; }"_qs)
        << http + u"/Vendor Apps"_qs << true << QString() << QString()
        << QStringList{u"GET /Vendor%20Apps/VendorEmployee.asp?VendorID=17 200 -"_qs,
                       u"POST /Vendor%20Apps/VendorEmployee.asp 200 -"_qs,
                       u"GET /Vendor%20Apps/VendorEmployee.asp?VendorID=17 200 -"_qs};
}

void tst_BehindNginx::loadAndCommit()
{
    QFETCH(QString, servers);
    QFETCH(QString, serverName);
    QFETCH(bool, trustCa);
    QFETCH(QString, loadError);
    QFETCH(QString, saveError);
    QFETCH(QStringList, logged);

    TestDatabase db;
    QVERIFY2(db.create(TestDatabase::Kind::Sqlite), qPrintable(db.error()));
    ServerProcess upstream;
    QVERIFY2(upstream.start({u"--database"_qs, db.serverArgument(), u"--seed"_qs, u"demo"_qs}),
             qPrintable(upstream.log()));
    Nginx nginx;
    QVERIFY2(nginx.start(servers.replace(u"@UP@"_qs, QString::number(upstream.port()))),
             nginx.error().constData());
    serverName.replace(u"@HTTP@"_qs, QString::number(nginx.ports[0]))
        .replace(u"@HTTPS@"_qs, QString::number(nginx.ports[1]));

    // The host's way to trust the site's CA: the default TLS configuration.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(system); });
    QSslConfiguration tls = system;
    if (trustCa)
        tls.addCaCertificates(QSslCertificate::fromPath(nginx.path(u"ca.pem"_qs)));
    QSslConfiguration::setDefaultConfiguration(tls);

    Editor e;
    MessageBoxWatcher boxes;
    e.control->setVendorID(u"17"_qs);
    e.control->setServerName(serverName);
    const auto lastError = [&] { return g_log.append(e.control->lastError()), g_log.last(); };
    if (!loadError.isEmpty()) {
        QCOMPARE(e.lstEmployees->Count() + e.lstSelectedEmployees->Count(), 0);
        QVERIFY2(lastError().contains(loadError), qPrintable(lastError()));
    } else {
        QVERIFY2(lastError().isEmpty(), qPrintable(lastError()));
        QCOMPARE(e.lstSelectedEmployees->Count(), 9);
        Editor::clickRow(e.lstEmployees, u"101"_qs);
        QTest::mouseClick(e.cmdAdd, Qt::LeftButton);
        QTest::mouseClick(e.cmdCommit, Qt::LeftButton);

        const QVariant linked = db.scalar(u"SELECT count(*) FROM VendorEmployeeCrossReference "
                                          "WHERE VendorID = 17 AND EmployeeID = 101"_qs);
        QCOMPARE(linked.toLongLong(), saveError.isEmpty() ? 1 : 0);
        QVERIFY2(lastError().contains(saveError), qPrintable(lastError()));
        // Saved: reloaded, unchanged. Not saved: the pending link kept, ready to commit again.
        QCOMPARE(e.lstSelectedEmployees->FindItem(u"101"_qs).SubItems(2),
                 saveError.isEmpty() ? u"000101"_qs : u"000101N"_qs);
        QCOMPARE(e.cmdCommit->isEnabled(), !saveError.isEmpty());
    }
    QCOMPARE(nginx.requests(), logged);
    for (const auto &box : boxes.boxes())
        g_log.append(box.text);
    QVERIFY(!g_log.join(u'\n').contains(kPassword));
}

void tst_BehindNginx::documentEncodings()
{
    const QString western = u"\u20acuro \u0160ef \u201cSe\u00f1or\u201d"_qs;
    const struct
    {
        const char *folder; // under header/ the answer says charset=windows-1252
        const char *declared;
        const char *encoding;
        QString name; // empty: the load fails for the encoding
    } documents[] = {
        {"utf16", "UTF-16", "UTF-16", u"\u0141ukasz \u00c5s \u20ac"_qs},
        {"latin1", "ISO-8859-1", "ISO-8859-1", u"Zo\u00eb \u00c5ngstr\u00f6m"_qs},
        {"cp1252", "windows-1252", "windows-1252", western},
        {"header/only", nullptr, "windows-1252", western},
        {"unknown", "x-no-such-charset", "windows-1252", u"Ann"_qs},
    };
    Nginx nginx;
    for (const auto &doc : documents) {
        QString text = QString::fromUtf8(employeeDocument(1, 0, {{u"7"_qs, doc.name}}, {}));
        text.replace(u"encoding=\"UTF-8\""_qs,
                     doc.declared ? u"encoding=\"%1\""_qs.arg(QLatin1String(doc.declared))
                                  : QString());
        QStringEncoder encoder(doc.encoding, QStringEncoder::Flag::WriteBom);
        QVERIFY(nginx.write(u"www/%1/VendorEmployee.asp"_qs.arg(QLatin1String(doc.folder)),
                            encoder.encode(text)));
    }
    QVERIFY2(nginx.start(server(u"listen 127.0.0.1:@HTTP@; root @DIR@/www; types { } default_type "
                                "text/xml; location /header/ { default_type \"text/xml; "
                                "charset=windows-1252\"; }"_qs)),
             nginx.error().constData());

    for (const auto &doc : documents) {
        Editor e;
        e.control->setVendorID(u"12"_qs);
        e.control->setServerName(
            u"http://127.0.0.1:%1/%2"_qs.arg(nginx.ports[0]).arg(QLatin1String(doc.folder)));
        const bool known = QByteArray(doc.folder) != "unknown";
        QVERIFY2(e.control->lastError().isEmpty() == known, qPrintable(e.control->lastError()));
        QCOMPARE(e.lstEmployees->Count(), known ? 1 : 0);
        if (known)
            QCOMPARE(e.lstEmployees->Item(1).SubItems(1), doc.name);
    }
}

QTEST_MAIN(tst_BehindNginx)
#include "tst_behindnginx.moc"
