// The control as a site deploys it, driven through its widgets: behind a real nginx as proxy
// (gzip, chunked), over https with a CA made for the test and HTTP/2, through redirects and Basic
// authentication, with the reference server on a temporary database behind it; and documents in
// several encodings served by nginx itself.

#include "Nginx.h"
#include "ServerProcess.h"
#include "TestDatabase.h"
#include "platform/ListView.h"
#include "support/FixtureServer.h"
#include "support/MessageBoxWatcher.h"

#include <KavriVendorEmp/VendorEmployee.h>

#include <QPushButton>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringEncoder>
#include <QtTest>

using namespace kvetest;
using KavriVendorEmp::VendorEmployee;
using KavriVendorEmp::platform::ListView;

namespace {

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

void clickRow(ListView *list, const QString &id)
{
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        if (index.data().toString() == id) {
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable(id));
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
    void documentEncodings_data();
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
    QVERIFY2(nginx.makeCertificates() && nginx.makePasswordFile(u"kve"_qs, kPassword),
             qPrintable(nginx.error()));
    QVERIFY2(nginx.start(servers.replace(u"@UP@"_qs, QString::number(upstream.port()))),
             qPrintable(nginx.error()));
    serverName.replace(u"@HTTP@"_qs, QString::number(nginx.httpPort()))
        .replace(u"@HTTPS@"_qs, QString::number(nginx.httpsPort()));

    // The host's way to trust the site's CA: the default TLS configuration.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(system); });
    QSslConfiguration tls = system;
    if (trustCa)
        tls.addCaCertificates(QSslCertificate::fromPath(nginx.dir() + u"/ca.pem"_qs));
    QSslConfiguration::setDefaultConfiguration(tls);

    VendorEmployee control;
    control.show();
    MessageBoxWatcher boxes;
    auto *employees = control.findChild<ListView *>(u"lstEmployees"_qs);
    auto *selected = control.findChild<ListView *>(u"lstSelectedEmployees"_qs);
    auto *commit = control.findChild<QPushButton *>(u"cmdCommit"_qs);
    control.setVendorID(u"17"_qs);
    control.setServerName(serverName);
    g_log.append(control.lastError());

    if (!loadError.isEmpty()) {
        QCOMPARE(employees->Count() + selected->Count(), 0);
        QVERIFY2(control.lastError().contains(loadError), qPrintable(control.lastError()));
    } else {
        QVERIFY2(control.lastError().isEmpty(), qPrintable(control.lastError()));
        QCOMPARE(selected->Count(), 9);
        clickRow(employees, u"101"_qs);
        QTest::mouseClick(control.findChild<QPushButton *>(u"cmdAdd"_qs), Qt::LeftButton);
        QTest::mouseClick(commit, Qt::LeftButton);
        g_log.append(control.lastError());

        const QVariant linked = db.scalar(u"SELECT count(*) FROM VendorEmployeeCrossReference "
                                          "WHERE VendorID = 17 AND EmployeeID = 101"_qs);
        QCOMPARE(linked.toLongLong(), saveError.isEmpty() ? 1 : 0);
        QVERIFY2(control.lastError().contains(saveError), qPrintable(control.lastError()));
        // Saved: reloaded, unchanged. Not saved: the pending link kept, ready to commit again.
        QCOMPARE(selected->FindItem(u"101"_qs).SubItems(2),
                 saveError.isEmpty() ? u"000101"_qs : u"000101N"_qs);
        QCOMPARE(commit->isEnabled(), !saveError.isEmpty());
    }
    QCOMPARE(nginx.requests(), logged);
    for (const auto &box : boxes.boxes())
        g_log.append(box.text);
    QVERIFY(!g_log.join(u'\n').contains(kPassword));
}

void tst_BehindNginx::documentEncodings_data()
{
    QTest::addColumn<QString>("folder"); // "header/" sends charset=windows-1252
    QTest::addColumn<QString>("declaration");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("name"); // empty: the load fails for the encoding

    const QString latin = u"Zo\u00eb \u00c5ngstr\u00f6m"_qs;
    const QString western = u"\u20acuro \u0160ef \u201cSe\u00f1or\u201d"_qs;
    const auto declared = [](const char *label) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(label));
    };
    QTest::newRow("UTF-16 with BOM") << u"doc/"_qs << declared("UTF-16") << QByteArray("UTF-16")
                                     << u"\u0141ukasz \u00c5s \u20ac"_qs;
    QTest::newRow("ISO-8859-1") << u"doc/"_qs << declared("ISO-8859-1") << QByteArray("ISO-8859-1")
                                << latin;
    QTest::newRow("windows-1252") << u"doc/"_qs << declared("windows-1252")
                                  << QByteArray("windows-1252") << western;
    QTest::newRow("charset only in the header")
        << u"header/"_qs << u"<?xml version=\"1.0\"?>"_qs << QByteArray("windows-1252") << western;
    QTest::newRow("unknown encoding")
        << u"doc/"_qs << declared("x-no-such-charset") << QByteArray("windows-1252") << QString();
}

void tst_BehindNginx::documentEncodings()
{
    QFETCH(QString, folder);
    QFETCH(QString, declaration);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, name);

    QString text = QString::fromUtf8(employeeDocument(1, 0, {{u"7"_qs, name}}, {}));
    text.replace(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"_qs, declaration);
    QStringEncoder encoder(encoding.constData(), QStringEncoder::Flag::WriteBom);
    Nginx nginx;
    QVERIFY(nginx.write(u"www/"_qs + folder + u"VendorEmployee.asp"_qs, encoder.encode(text)));
    QVERIFY2(nginx.start(server(u"listen 127.0.0.1:@HTTP@; root @DIR@/www; types { } default_type "
                                "text/xml; location /header/ { default_type \"text/xml; "
                                "charset=windows-1252\"; }"_qs)),
             qPrintable(nginx.error()));

    VendorEmployee control;
    control.setVendorID(u"12"_qs);
    control.setServerName(
        u"http://127.0.0.1:%1/%2"_qs.arg(nginx.httpPort()).arg(folder.chopped(1)));
    auto *employees = control.findChild<ListView *>(u"lstEmployees"_qs);
    if (name.isEmpty()) {
        QCOMPARE(employees->Count(), 0);
        QVERIFY2(control.lastError().contains(u"unknown document encoding"_qs),
                 qPrintable(control.lastError()));
    } else {
        QVERIFY2(control.lastError().isEmpty(), qPrintable(control.lastError()));
        QCOMPARE(employees->Count(), 1);
        QCOMPARE(employees->Item(1).SubItems(1), name);
    }
}

QTEST_MAIN(tst_BehindNginx)
#include "tst_behindnginx.moc"
