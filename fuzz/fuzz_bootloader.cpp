// libFuzzer harness for what is read from a controller in (or on its way to) its
// bootloader: the receive-buffer recognisers of the upgrade (version frame, model
// line, erase replies, identity) and the port probe's reading of the identity reply.
// The fuzz input is the receive buffer.
//
// Checked on every buffer: the recognisers' results hold what they promise (a version
// without its CR LF, a model line starting at its model, an ignored reply yielding
// nothing); a buffer that grows never takes back a version already read; the probe
// ends early exactly when its reply reading would succeed, and never takes back that
// a model was named.
#include "fuzz_support.h"

#include "engine/upgrade/bootloader_recognisers.h"
#include "engine/upgrade/port_probe.h"

namespace {

using FuzzSupport::check;

bool sameUpdata(const BootloaderRecognisers::UpdataResult& a, const BootloaderRecognisers::UpdataResult& b)
{
    return a.kind == b.kind && a.text == b.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace BootloaderRecognisers;
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    static const QByteArray versionFrame = QByteArray::fromHex("AACC0656");

    // The version request's answer.
    const UpdataResult updata = recogniseUpdata(input);
    if (input.contains(versionFrame))
        check(updata.kind != UpdataResult::Model, "a model text won over a version frame");
    if (updata.kind == UpdataResult::Version)
        check(!updata.text.contains(QLatin1String("\r\n")) && updata.text.startsWith(QLatin1Char('V')),
              "the version is not the frame's V up to its CR LF");
    if (updata.kind == UpdataResult::Model)
        check(PortProbe::containsModel(updata.text), "the model read is no model");

    // Erase replies.
    const EraseResult erase = recogniseErase(input);
    check((erase == EraseResult::EraseDone) == input.contains("ERASE END"), "ERASE END missed or invented");

    // Identity.
    const Identity id = recogniseIdentity(input);
    if (id.ignored)
        check(!id.hasModel && !id.hasVersion, "an ignored reply yields a model or version");
    check(!(id.hasModel && id.hasVersion), "both a model line and a version frame");
    if (id.hasModel)
        check((id.model.startsWith(QLatin1String("KX-")) || id.model.startsWith(QLatin1String("ZRT-")))
                  && !id.model.contains(QLatin1String("\r\n")),
              "the model line does not run from its model to its CR LF");
    if (id.hasVersion)
        check(id.marker && !id.version.contains(QLatin1String("\r\n")), "a version outside a marked frame");

    // The port probe.
    const PortProbe::Reply reply = PortProbe::parseReply(input);
    const bool named = PortProbe::replyNamesModel(input);
    check(named == reply.success, "the probe ends early but reads no model, or reads one it would wait on");
    if (reply.success)
        check(PortProbe::containsModel(reply.model) && !reply.model.contains(QLatin1Char('\n'))
                  && !reply.model.contains(QLatin1Char('\r')),
              "the probe's model line is no single line holding a model");
    if (!reply.version.isEmpty())
        check(reply.version.startsWith(QLatin1Char('V')) && reply.version == reply.version.trimmed(),
              "the probe's version does not start at its V");
    const QString hex = PortProbe::hexDump(input, 64);
    check(hex.size() <= 64 + 3, "the hex dump is longer than asked");

    // The buffer grows as bytes arrive: once a version frame or a model has been read
    // from part of it, the rest does not take that back.
    for (int cut = 0; cut < input.size(); cut += 1 + input.size() / 8) {
        const QByteArray part = input.left(cut);
        const UpdataResult early = recogniseUpdata(part);
        if (early.kind == UpdataResult::Version)
            check(sameUpdata(early, updata), "more bytes change a version already read");
        if (PortProbe::replyNamesModel(part))
            check(named, "more bytes take back a model the probe saw");
    }

    check(!PortProbe::fallbackDisplayName(QString::fromLatin1(input), QString(), QStringLiteral("ttyACM0")).isEmpty(),
          "a port without a name");
    return 0;
}
