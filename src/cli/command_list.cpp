// list: the controllers found, and for a port that cannot be opened, why and what to do.
#include "cli/commands.h"

#include "engine/device/discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Cli {

// Each controller found is probed with tryOpen. The result is Ok when at least one port opens, and
// NoController when none opens or none is found. Example: two found and one opens gives usable 1,
// so Ok.
int listControllers(Invocation& call)
{
    Output& output = call.output;
    const QVector<Discovery::Controller> found = Discovery::controllers();
    QJsonArray array;
    int usable = 0;
    for (const Discovery::Controller& controller : found) {
        const Discovery::Access access = Discovery::tryOpen(controller);
        usable += access.opens ? 1 : 0;
        if (call.json) {
            QJsonObject entry{{QStringLiteral("port"), controller.portName},
                              {QStringLiteral("path"), controller.location},
                              {QStringLiteral("product"), controller.product},
                              {QStringLiteral("model"), controller.model},
                              {QStringLiteral("serialNumber"), controller.serialNumber},
                              {QStringLiteral("opens"), access.opens}};
            // cause and fix appear only on entries that failed, so a consumer can test "opens"
            // first and read the advice only then.
            if (!access.opens) {
                entry.insert(QStringLiteral("cause"), access.advice.reason);
                entry.insert(QStringLiteral("fix"), access.advice.fix);
            }
            array.append(entry);
        } else {
            // In text mode each controller is one tab-separated line on standard output; the
            // reason a port failed goes to standard error below instead.
            output.data() << controller.portName << '\t' << controller.product << '\t' << controller.model << '\t'
                          << controller.serialNumber << '\n';
        }
        if (!access.opens)
            output.say(tr("%1 cannot be opened. %2").arg(controller.portName, access.advice.text()));
    }
    // The array is written once, after the loop, so the JSON output is a single document: "[]"
    // when nothing is found.
    if (call.json)
        output.data() << QJsonDocument(array).toJson(QJsonDocument::Indented);
    // With nothing found there is no port to blame, so the empty list itself is diagnosed from
    // gathered facts.
    if (found.isEmpty()) {
        const ConnectionDoctor::Advice advice =
            ConnectionDoctor::diagnoseEmptyList(ConnectionDoctor::gatherFacts(QLatin1String(Discovery::brand)));
        output.say(advice.text());
        return NoController;
    }
    return usable > 0 ? Ok : NoController;
}

} // namespace Cli
