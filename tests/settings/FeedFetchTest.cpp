// The update check over the network, against an HTTPS server of the test's own with a
// certificate made for the run and trusted by this process only: what the request carries,
// which answers give a body, and the whole road from the feed to the menu item and the
// panel's notice.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>

#include "WidgetsApp.h"
#include "app/StatusMenu.h"
#include "settings/BrandAssets.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateNotice.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace pindle::test {
namespace {

// Server and client both live on this thread, so neither moves on unless events are run here. The
// longer default leaves time for TLS handshakes.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A certificate and key for 127.0.0.1, made by openssl for this run.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};
// Gives nothing when openssl is missing, fails or takes over thirty seconds, or when its files
// cannot be read; the suite then skips. The folder must exist, and two identities need two folders
// because the file names are fixed.
std::optional<Identity> makeIdentity(const std::filesystem::path& folder) {
    const QString cert = QString::fromStdString((folder / "cert.pem").string());
    const QString key = QString::fromStdString((folder / "key.pem").string());
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so it can be read back below without one. The
    // address is also given as subjectAltName, which is where TLS clients look when they compare
    // an IP address.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    // waitForFinished is also false when the program could not be started at all, so a missing
    // openssl ends here too.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return std::nullopt;
    QFile certFile(cert), keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return std::nullopt;
    // The key type has to be named for QSslKey and must match the "ec" asked of openssl above.
    Identity identity{QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec)};
    // Qt reports unreadable PEM text as a null object, not as an error.
    if (identity.certificate.isNull() || identity.key.isNull()) return std::nullopt;
    return identity;
}

// Answers each request by its path; records what it was asked and how much it sent.
class FeedServer {
public:
    using Answer = std::function<void(QSslSocket&)>;

    // Listens on a free port of the loopback address. Check listening before using url(), which
    // needs the port.
    explicit FeedServer(const Identity& identity) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(identity.certificate);
        tls.setPrivateKey(identity.key);
        // This is about the client's certificate, which the server does not ask for; the client
        // still checks the server's.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        // One signal may stand for several waiting connections, hence the loop. QSslServer queues
        // a connection once its handshake is done, so a client that rejects the certificate does
        // not get as far as serve(). The sockets it queues are QSslSockets, which makes the cast
        // right.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            while (QTcpSocket* next = server_.nextPendingConnection()) serve(static_cast<QSslSocket*>(next));
        });
        listening = server_.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    bool listening = false;
    // Looked up by path when a request arrives, so a test fills it before fetching. A path without
    // an entry gets a 404.
    std::map<QByteArray, Answer> answers;
    std::vector<QByteArray> requests;  // each request's head
    qint64 sent = 0;

    // Each line in headers must bring its own line end, because the blank line that closes the
    // head follows directly. An empty headers is fine.
    static void reply(QSslSocket& socket, const QByteArray& status, const QByteArray& headers,
                      const QByteArray& body) {
        socket.write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n" + headers + "\r\n" + body);
        // Closes after the written bytes have gone out, so the body is not cut short.
        socket.disconnectFromHost();
    }

private:
    void serve(QSslSocket* socket) {
        // Shared with the handler below, which runs after serve() has returned and may need
        // several calls to collect one head.
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, head] {
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) return;
            // Kept without the blank line, so the last header has no line end after it. A search
            // for "\r\nname: value\r\n" would miss a header in that place.
            requests.push_back(head->left(end));
            // "GET /gone HTTP/1.1" splits into three parts and gives "/gone". value() yields an
            // empty path for a malformed line, which then falls to the 404.
            const QByteArray path = head->split(' ').value(1);
            head->clear();
            const auto answer = answers.find(path);
            if (answer == answers.end())
                reply(*socket, "404 Not Found", {}, "yok");
            else
                answer->second(*socket);
        });
        // Deleted later and not at once, because the socket is still in the middle of its own
        // signal.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }

    QSslServer server_;
};

// Build 140 is newer than the 120 that the last test gives as its own. The notes carry Turkish
// letters, so comparing bodies also shows that the bytes come through unchanged.
QByteArray feedBody() {
    return R"({"surum":"1.4","yapi":140,"notlar":["Daha hızlı açılış","Yeni maskot"]})";
}

class FeedFetchTest : public ::testing::Test {
protected:
    // Runs once for the suite, so openssl makes two certificates in all and not two per test.
    static void SetUpTestSuite() {
        ensureWidgets();
        folder = new TempDir;
        trusted = new std::optional<Identity>(makeIdentity(folder->path() / ""));
        std::filesystem::create_directories(folder->path() / "other");
        // Valid for the same address but not added to the trusted ones, so trust is what sets the
        // two identities apart.
        stranger = new std::optional<Identity>(makeIdentity(folder->path() / "other"));
        if (*trusted) {
            // This process, and only it, trusts the run's own certificate.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificate((*trusted)->certificate);
            // The default applies to connections set up afterwards, so this must come before the
            // first fetch.
            QSslConfiguration::setDefaultConfiguration(tls);
        }
    }
    // A new server for each test, so its answers, requests and byte count start empty.
    void SetUp() override {
        if (!*trusted || !*stranger) GTEST_SKIP() << "openssl could not make a certificate";
        server = std::make_unique<FeedServer>(**trusted);
        ASSERT_TRUE(server->listening);
    }
    // The body fetchFeed gives for `url`, or nothing.
    std::optional<QByteArray> fetched(const QUrl& url) {
        bool done = false;
        std::optional<QByteArray> result;
        fetchFeed(url, [&](std::optional<QByteArray> body) {
            EXPECT_FALSE(done) << "answered twice";
            done = true;
            result = std::move(body);
        });
        EXPECT_FALSE(done) << "answered inside the call";
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return result;
    }

    static inline TempDir* folder = nullptr;
    static inline std::optional<Identity>* trusted = nullptr;
    static inline std::optional<Identity>* stranger = nullptr;
    std::unique_ptr<FeedServer> server;
};

TEST_F(FeedFetchTest, TheFeedIsOneGetWithoutCookies) {
    server->answers["/pindle/surum.json"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "200 OK", "Content-Type: application/json\r\nSet-Cookie: iz=1\r\n",
                          feedBody());
    };
    EXPECT_EQ(fetched(server->url("/pindle/surum.json")), feedBody());
    // Fetched twice because a kept cookie could show up in the second request at the earliest.
    EXPECT_EQ(fetched(server->url("/pindle/surum.json")), feedBody());
    ASSERT_EQ(server->requests.size(), 2u);
    const QByteArray& head = server->requests[1];
    EXPECT_TRUE(head.startsWith("GET /pindle/surum.json HTTP/1.1\r\n")) << head.constData();
    // Header names may come in any case. Lowering the whole head lowers the values too, so the
    // texts below are in small letters.
    const QByteArray lower = head.toLower();
    EXPECT_TRUE(lower.contains("\r\nuser-agent: pindle\r\n")) << head.constData();
    EXPECT_TRUE(lower.contains("\r\naccept: application/json\r\n")) << head.constData();
    EXPECT_TRUE(lower.contains("\r\naccept-language: tr\r\n")) << head.constData();
    // The cookie the first answer set is never sent back.
    EXPECT_FALSE(lower.contains("cookie")) << head.constData();
}

// The redirects point to a path that would give a good body, and the 503 carries one itself.
// Accepting either would therefore show up as a result instead of nothing.
TEST_F(FeedFetchTest, OnlyAPlainSuccessGivesABody) {
    server->answers["/moved"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "302 Found", "Location: /pindle/surum.json\r\n", {});
    };
    server->answers["/pindle/surum.json"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "200 OK", {}, feedBody());
    };
    server->answers["/gone"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "301 Moved Permanently", "Location: /pindle/surum.json\r\n", {});
    };
    server->answers["/busy"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "503 Service Unavailable", {}, feedBody());
    };
    for (const char* path : {"/moved", "/gone", "/busy", "/missing"})
        EXPECT_EQ(fetched(server->url(path)), std::nullopt) << path;
    // Neither redirect was followed.
    EXPECT_EQ(server->requests.size(), 4u);
}

TEST_F(FeedFetchTest, ALargeFeedIsCutOffAsItArrives) {
    // Announced as too large: refused at its headers.
    server->answers["/announced"] = [](QSslSocket& socket) {
        // Exactly maxBytes is already too much: the limit itself is excluded, as the last case
        // here confirms with one byte less.
        FeedServer::reply(socket, "200 OK", {}, QByteArray(ReleaseFeed::maxBytes, ' '));
    };
    EXPECT_EQ(fetched(server->url("/announced")), std::nullopt);

    // Without a length, endless: cut off long before the end.
    constexpr qint64 total = 64 * 1024 * 1024;
    server->answers["/endless"] = [this](QSslSocket& socket) {
        // Without a Content-Length the body ends when the connection does, so the client cannot
        // know the size beforehand and has to count.
        socket.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // More only once what was written has left for the network, so that `sent` counts
        // what the client could have read.
        auto more = [this, &socket] {
            // Stops at the total, or as soon as the client has hung up.
            if (server->sent >= total || socket.state() != QAbstractSocket::ConnectedState) return;
            // Both the plain and the encrypted buffer must be empty. Otherwise sent would count
            // bytes still waiting in this process.
            if (socket.bytesToWrite() + socket.encryptedBytesToWrite() > 0) return;
            const QByteArray chunk(16 * 1024, ' ');
            socket.write(chunk);
            server->sent += chunk.size();
        };
        // Either buffer may be the last to drain, so both signals ask for more. The socket is the
        // context, which ends these connections together with it.
        QObject::connect(&socket, &QIODevice::bytesWritten, &socket, more);
        QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, &socket, more);
        // Sends the first chunk; from there the signals keep it going.
        more();
    };
    EXPECT_EQ(fetched(server->url("/endless")), std::nullopt);
    // A quarter of the total is 16 MiB, or 1024 chunks. That leaves room for data under way in
    // network buffers when the client hangs up.
    EXPECT_LT(server->sent, total / 4);

    // Just under the limit is a body.
    const QByteArray fits = feedBody() + QByteArray(ReleaseFeed::maxBytes - 1 - feedBody().size(), ' ');
    server->answers["/fits"] = [fits](QSslSocket& socket) { FeedServer::reply(socket, "200 OK", {}, fits); };
    EXPECT_EQ(fetched(server->url("/fits")), fits);
}

TEST_F(FeedFetchTest, OnlyHttpsToAServerWeTrust) {
    FeedServer untrusted(**stranger);
    untrusted.answers["/pindle/surum.json"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "200 OK", {}, feedBody());
    };
    EXPECT_EQ(fetched(untrusted.url("/pindle/surum.json")), std::nullopt);
    // The client gives up during the handshake, so not even the request's head is sent.
    EXPECT_TRUE(untrusted.requests.empty());

    // Accepts connections but does not answer, so an attempt over plain HTTP would be seen as a
    // pending connection.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    EXPECT_EQ(fetched(QUrl(QStringLiteral("http://127.0.0.1:%1/pindle/surum.json").arg(plain.serverPort()))),
              std::nullopt);
    // Lets the listening socket notice a connection, if there were one, before it is asked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plain.hasPendingConnections());
}

TEST_F(FeedFetchTest, ANewerReleaseReachesTheMenuAndThePanelUntilSkipped) {
    server->answers["/pindle/surum.json"] = [](QSslSocket& socket) {
        FeedServer::reply(socket, "200 OK", {}, feedBody());
    };
    TempDir home;
    Settings settings(home / "settings.json");
    SystemClock clock;
    // The running build is 120, below the feed's 140, so the feed counts as a newer release.
    UpdateCheck update(120, settings, clock, server->url("/pindle/surum.json"));
    StatusMenu menu(BrandAssets::menuBarImage(), {});
    // Applies the offer afresh each time before it returns the first menu item, so every look
    // reflects the check's present state.
    auto shown = [&] {
        menu.apply(StatusMenu::update(false, true, update.offer()));
        return menu.menu().actions().at(0);
    };
    EXPECT_FALSE(shown()->isVisible());
    EXPECT_FALSE(UpdateNotice::build(update.offer(), 300));

    update.check(Date::now());
    ASSERT_TRUE(waitUntil([&] { return update.state() != UpdateCheck::State::checking; }));
    // The state tells that the check came to an end, not that this build is the newest: an offer
    // exists at the same time.
    EXPECT_EQ(update.state(), UpdateCheck::State::current);
    EXPECT_TRUE(shown()->isVisible());
    EXPECT_EQ(shown()->text(), "Pindle 1.4 çıktı, indir…");
    const auto notice = UpdateNotice::build(update.offer(), 300);
    ASSERT_TRUE(notice);
    EXPECT_EQ(UpdateNotice::text(*update.offer()), "Pindle 1.4 çıktı. İndirmek için tıkla.");
    EXPECT_GT(notice->piece.height, 0);

    update.skip();
    // Skipping withdraws the offer from the menu and the panel, while the status text below still
    // mentions the new version.
    EXPECT_FALSE(shown()->isVisible());
    EXPECT_FALSE(UpdateNotice::build(update.offer(), 300));
    EXPECT_EQ(update.statusText(), "Yeni sürüm var.");
}

}  // namespace
}  // namespace pindle::test
