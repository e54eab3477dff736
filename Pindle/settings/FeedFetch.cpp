// The update check's one network exchange.
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "settings/UpdateCheck.h"

namespace pindle {

namespace {

// The idle limit starts over whenever data moves, so a reply that trickles in could go on for
// long; the second limit ends the exchange after 20 seconds regardless.
constexpr int idleLimitMs = 15000;
constexpr int wholeLimitMs = 20000;
// The first size that is refused: a body must stay below it.
constexpr qint64 tooLarge = static_cast<qint64>(ReleaseFeed::maxBytes);

QNetworkRequest feedRequest(const QUrl& feed) {
    QNetworkRequest request(feed);
    // A redirect ends the exchange with its own answer, which is not a 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("User-Agent", "Pindle");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Accept-Language", "tr");
    request.setTransferTimeout(idleLimitMs);
    return request;
}

}  // namespace

void fetchFeed(const QUrl& feed, UpdateCheck::Done done) {
    if (feed.scheme() != QStringLiteral("https") || feed.host().isEmpty()) {
        // Answered from the event loop, so the caller gets its answer after fetchFeed() has
        // returned, as with a real exchange.
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // A manager of its own for each fetch, gone with it: nothing is kept between fetches.
    auto* manager = new QNetworkAccessManager;
    QNetworkReply* reply = manager->get(feedRequest(feed));
    // Qt buffers no more than the limit for us; what arrives is counted as it is read.
    reply->setReadBufferSize(tooLarge);

    struct Exchange {
        QByteArray body;
        bool refused = false;
        UpdateCheck::Done done;
    };
    // Shared by the handlers below, and released with the last of them.
    auto exchange = std::make_shared<Exchange>();
    exchange->done = std::move(done);

    auto refuse = [reply, exchange] {
        // Set before the abort, because abort() emits finished at once and that handler reads the
        // flag.
        exchange->refused = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Ends an exchange early when its length is announced. A reply without a length goes on
        // and is counted as it arrives.
        if (length.isValid() && length.toLongLong() >= tooLarge) refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange, refuse] {
        // Asks for one byte more than is left: with a limit of 100 and 60 read, at most 41. That
        // is enough to reach the limit and be refused.
        exchange->body.append(reply->read(tooLarge - exchange->body.size() + 1));
        if (exchange->body.size() >= tooLarge) refuse();
    });
    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, reply, refuse);
    whole->start(wholeLimitMs);

    // Success, network errors, both time limits and refusals all end here, so the answer is given
    // once.
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, exchange] {
        if (!exchange->refused && reply->error() == QNetworkReply::NoError)
            exchange->body.append(reply->read(tooLarge - exchange->body.size() + 1));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool good = !exchange->refused && reply->error() == QNetworkReply::NoError &&
                          status == 200 && exchange->body.size() < tooLarge;
        // Deleted later because its reply is still emitting this signal; the reply belongs to the
        // manager and goes with it.
        manager->deleteLater();
        UpdateCheck::Done done = std::move(exchange->done);
        if (good)
            done(std::move(exchange->body));
        else
            done(std::nullopt);
    });
}

}  // namespace pindle
