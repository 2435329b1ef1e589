// libFuzzer harness for preset files. The fuzz input is a file to load into a set of
// boxes (a fake window: each key a box of a fixed number of entries).
//
// Checked on every file: reading never changes it; a file that is not applied touches
// no box; an applied one only ever selects entries the boxes have; and saving what was
// loaded, with either save variant, then loading that into the boxes as they were
// before gives the same boxes (but for the message number the variant does not keep).
#include "fuzz_support.h"

#include "engine/storage/preset_file.h"

#include <QHash>

namespace {

using FuzzSupport::check;

// Boxes by key. Sizes vary from key to key, among them empty lists and check boxes.
struct Boxes
{
    QHash<QString, int> current;
    int sets = 0;

    static int count(const QString& key)
    {
        if (key.contains(QLatin1String("checkBox")))
            return 2;
        // A minimum and its maximum have the same list, as in the window.
        QString list = key;
        list.replace(QLatin1String("_valmax"), QLatin1String("_valmin")).replace(QLatin1String("_val2"), QLatin1String("_val1"));
        return int(qHash(list) % 131); // 0 .. 130
    }

    static Boxes initial()
    {
        Boxes boxes;
        for (const PresetFile::Group& group : PresetFile::keysToWrite(PresetFile::Variant::SaveAs))
            for (const QString& key : group.keys)
                boxes.current.insert(key, count(key) > 0 ? count(key) / 2 : -1);
        boxes.current.insert(QStringLiteral("Message_Number_2"), count(QStringLiteral("Message_Number_2")) - 1);
        return boxes;
    }

    PresetFile::Controls controls()
    {
        PresetFile::Controls c;
        c.count = [](const QString& key) { return count(key); };
        c.currentIndex = [this](const QString& key) {
            check(current.contains(key), "the loader asks for a box it never saves");
            return current.value(key);
        };
        c.setCurrentIndex = [this](const QString& key, int index) {
            check(current.contains(key), "the loader sets a box it never saves");
            check(index >= 0 && index < count(key), "the loader selects an entry the box does not have");
            current[key] = index;
            ++sets;
        };
        return c;
    }
};

// The message number key each variant leaves out of the file.
QString keyLeftOut(PresetFile::Variant variant)
{
    return variant == PresetFile::Variant::SaveAs ? QStringLiteral("Message_Number_2")
                                                  : QStringLiteral("Pedal_Number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray& input = FuzzSupport::takeInput(data, size);
    FuzzSupport::Cleanup files;
    const QString path = files << FuzzSupport::Scratch::instance().fileWith(input, ".ini");

    const Boxes before = Boxes::initial();
    Boxes loaded = before;
    const PresetFile::LoadResult result = PresetFile::load(path, loaded.controls());
    check(FuzzSupport::contents(path) == input, "loading changed the file");
    if (!result.readable) {
        check(loaded.sets == 0 && loaded.current == before.current, "a file not applied changed a box");
        check(result.skipped.isEmpty(), "a file not applied lists skipped keys");
        return 0;
    }
    for (const QString& key : result.skipped)
        check(before.current.contains(key), "a skipped key that is no box");

    for (const PresetFile::Variant variant : {PresetFile::Variant::SaveAs, PresetFile::Variant::Save}) {
        const QString saved = files << FuzzSupport::Scratch::instance().path(".ini");
        check(PresetFile::write(saved, variant, [&loaded](const QString& key) { return loaded.current.value(key); }),
              "a loaded preset cannot be saved");
        Boxes again = before;
        const PresetFile::LoadResult second = PresetFile::load(saved, again.controls());
        check(second.readable && second.skipped.isEmpty(), "a saved preset is not loaded whole");
        QHash<QString, int> expected = loaded.current;
        if (Boxes::count(keyLeftOut(variant)) > 0)
            expected[keyLeftOut(variant)] = 0; // a missing key reads as 0
        else
            expected[keyLeftOut(variant)] = before.current.value(keyLeftOut(variant));
        check(again.current == expected, "saving and loading a preset changes the boxes");
    }
    return 0;
}
