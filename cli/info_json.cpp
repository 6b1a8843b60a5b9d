/*
 * Turns the result of a scan into one JSON document: the file's packet counts, a list of the
 * enabled entries and, when a playlist was read, its title. infoDocument() only reads the shared
 * state. It works out the MKV default flags before it builds the list, since they depend on the
 * whole set of streams and not on one entry. Values that are not known become null through the
 * small helpers, so each stream object has the same keys.
 */
#include "cli/info_json.h"

#include <variant>

#include "jobs/entries.h"
#include "jobs/mkv_job.h"
#include "jobs/stream_plan.h"

namespace korvald::cli {

std::string codecKey(DetailCodec codec)
{
    switch (codec) {
    case DetailCodec::Mpeg2Video: return "mpeg2video";
    case DetailCodec::H264Video: return "h264";
    case DetailCodec::Vc1Video: return "vc1";
    case DetailCodec::Ac3: return "ac3";
    case DetailCodec::Eac3: return "eac3";
    case DetailCodec::Dts: return "dts";
    case DetailCodec::DtsHdHra: return "dtshd_hra";
    case DetailCodec::DtsHdMa: return "dtshd_ma";
    case DetailCodec::DtsHdOther: return "dtshd";
    case DetailCodec::TrueHd: return "truehd";
    case DetailCodec::Mlp: return "mlp";
    case DetailCodec::Lpcm: return "lpcm";
    case DetailCodec::Subpicture: return "subpicture";
    // Unknown leaves the switch and gets the empty name, which infoDocument() reports as null.
    // With no default branch, a compiler can warn when DetailCodec gains a value that has no name
    // here.
    case DetailCodec::Unknown: break;
    }
    return {};
}

namespace {

const char* kindOf(int entry)
{
    // Entries are numbered video first, then audio, then subpictures, so two bounds are enough to
    // tell the kind.
    if (entry < kFirstAudioEntry) {
        return "video";
    }
    if (entry < kFirstSubEntry) {
        return "audio";
    }
    return "subpicture";
}

nlohmann::json fieldsOf(const StreamDetails& details)
{
    nlohmann::json fields = nlohmann::json::object();
    for (const DetailField& field : details.fields) {
        // A field holds one of several types; the generic lambda stores whichever is there as its
        // own JSON type. A name that comes twice keeps the later value.
        std::visit([&](const auto& value) { fields[field.name] = value; }, field.value);
    }
    return fields;
}

nlohmann::json optionalNumber(const std::optional<std::int64_t>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json nullable(const std::string& text)
{
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

nlohmann::json infoDocument(const SharedState& state, const StreamEntries& entries,
                            const std::string& evoPath, std::int64_t fileSize,
                            const TitleFacts* title)
{
    nlohmann::json document;
    document["file"] = {
        {"path", evoPath},
        {"size", fileSize},
        {"pes_packets", state.catalogue.PesPackets},
        {"encrypted_packets", state.catalogue.ScrambledPackets},
        {"first_encrypted_offset", state.catalogue.ScrambledPackets > 0
                                       ? nlohmann::json(state.catalogue.FirstScrambledOffset)
                                       : nlohmann::json(nullptr)},
    };
    // The default flags an MKV of every stream found would carry.
    std::vector<int> found;
    // The MKV flags are worked out over the enabled entries that have an output. An enabled entry
    // outside this list still gets its stream object below.
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (entries.enabled(entry) && hasOutput(entry)) {
            found.push_back(entry);
        }
    }
    const std::array<bool, kEntryCount> defaults = mkvDefaultTracks(state.selection, found);
    nlohmann::json streams = nlohmann::json::array();
    for (int entry = 0; entry < kEntryCount; ++entry) {
        if (!entries.enabled(entry)) {
            continue;
        }
        const StreamDetails& details = state.catalogue.Details[entry];
        const MkvTrackLabel mkv = mkvTrackLabel(entry, state.selection);
        streams.push_back({
            {"id", entryId(entry)},
            {"entry", entry},
            {"label", entries.label(entry)},
            {"kind", kindOf(entry)},
            {"codec", nullable(codecKey(details.codec))},
            {"decoded", details.decoded},
            {"details", details.text},
            {"fields", fieldsOf(details)},
            {"warnings", details.warnings},
            {"first_pts", optionalNumber(state.selection.StreamStarts[entry].firstPts)},
            {"delay_ms", optionalNumber(state.selection.StreamStarts[entry].delayMs)},
            {"language", mkv.language},
            {"track_name", mkv.name},
            {"default", defaults[entry]},
            {"forced", mkv.forced},
            {"commentary", mkv.commentary},
            {"visual_impaired", mkv.visualImpaired},
            {"hearing_impaired", mkv.hearingImpaired},
        });
    }
    document["streams"] = streams;
    if (title != nullptr) {
        nlohmann::json titleJson = {{"playlist", title->playlist}, {"found", title->found}};
        // A playlist without a matching title still gives a title object, with found set to false
        // and without the keys added here, so a reader of the document must test found first.
        if (title->found) {
            titleJson["name"] = nullable(title->name);
            titleJson["number"] = nullable(title->number);
            titleJson["duration"] = nullable(title->duration);
            nlohmann::json chapters = nlohmann::json::array();
            for (const Chapter& chapter : title->chapters) {
                chapters.push_back({{"start_ms", chapter.ms}, {"name", chapter.name}});
            }
            titleJson["chapters"] = chapters;
        }
        document["title"] = titleJson;
    }
    return document;
}

} // namespace korvald::cli
