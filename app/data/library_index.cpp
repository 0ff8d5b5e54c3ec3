/*
 * Converts the library index between its JSON text and the structure in memory. Decoding saves
 * what it can: a bad entry is left out and marks the result as failed while the rest is kept, and
 * only a text that does not parse or is no object yields an empty index. Encoding always writes
 * "syncBoundarySet", which tells the decoder to take the local-only ids from their own list;
 * without that mark it derives them from the items.
 */
#include "data/library_index.h"
#include "foundation/logging.h"

#include "foundation/file_names.h"
#include "foundation/json_reading.h"

#include <QSet>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

DecodedLibraryIndex decodeLibraryIndex(std::string_view utf8)
{
    DecodedLibraryIndex d;
    Json root;
    try {
        root = jsonreading::parse(utf8);
    } catch (const AppError &) {
        d.failed = true;
        return d;
    }
    if (!root.is_object()) {
        d.failed = true;
        return d;
    }
    LibraryIndex &index = d.index;
    // The null default and the comparison accept only a real true. A number or text in this place
    // reads as false, where asking for a bool directly would throw.
    index.syncLoadFailed = root.value("syncLoadFailed", Json()) == Json(true);
    index.syncNeedsRestore = root.value("syncNeedsRestore", Json()) == Json(true);

    const auto groups = root.find("groups");
    if (groups == root.end() || !groups->is_array()) {
        // A missing or wrong list of groups does not stop the decoding: the items are still read,
        // so the result can be marked failed and yet hold items.
        d.failed = true;
    } else {
        index.groups.reserve(qsizetype(groups->size()));
        for (const Json &g : *groups) {
            if (auto group = LibraryGroup::fromJson(g))
                index.groups.append(std::move(*group));
            else
                d.failed = true;
        }
    }
    const auto items = root.find("items");
    if (items == root.end() || !items->is_array()) {
        d.failed = true;
    } else {
        index.items.reserve(qsizetype(items->size()));
        for (const Json &i : *items) {
            auto item = LibraryItem::fromJson(i);
            if (!item) {
                d.failed = true;
            } else if (!isStoredFileName(item->file())) {
                qCWarning(lcStorage, "library index: item %s names \"%s\", which cannot be a file of the library",
                          qPrintable(item->id()), qPrintable(item->file()));
                // The file name is text taken from the index, so it is checked before the item is
                // let in; a refused item is dropped whole and its id is not used further down.
                d.failed = true;
            } else {
                index.items.append(std::move(*item));
            }
        }
    }
    // Keeps the ids unique while the list keeps their order: "a", "b", "a" becomes "a", "b".
    QSet<QString> seen;
    if (root.value("syncBoundarySet", Json()) == Json(true)) {
        const auto ids = root.find("localOnlyIds");
        // A missing or null list means that no item is local only and is no failure; another type
        // is. The ids are not compared with the items, so one without an item is kept.
        if (ids != root.end() && !ids->is_null()) {
            if (!ids->is_array()) {
                d.failed = true;
            } else {
                for (const Json &id : *ids) {
                    if (!id.is_string()) {
                        d.failed = true;
                        continue;
                    }
                    const std::string &s = id.get_ref<const std::string &>();
                    const QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
                    if (!seen.contains(text)) {
                        seen.insert(text);
                        index.localOnlyIds.append(text);
                    }
                }
            }
        }
    } else {
        // Written before the library sync existed: nothing in it has been synchronised.
        for (const LibraryItem &item : std::as_const(index.items)) {
            // Relies on the items having been decoded above: every item that was accepted is
            // marked as local only.
            if (!seen.contains(item.id())) {
                seen.insert(item.id());
                index.localOnlyIds.append(item.id());
            }
        }
    }
    return d;
}

QByteArray encodeLibraryIndex(const LibraryIndex &index)
{
    Json groups = Json::array();
    for (const LibraryGroup &g : index.groups)
        groups.push_back(g.toJson());
    Json items = Json::array();
    for (const LibraryItem &i : index.items)
        items.push_back(i.toJson());
    Json ids = Json::array();
    for (const QString &id : index.localOnlyIds)
        ids.push_back(id.toStdString());
    Json root = Json::object();
    root["groups"] = std::move(groups);
    root["items"] = std::move(items);
    // Written even when the list of ids is empty, or the next decoding would mark every item as
    // local only.
    root["syncBoundarySet"] = true;
    root["localOnlyIds"] = std::move(ids);
    // Left out when false, which the decoder reads the same way as an absent member.
    if (index.syncLoadFailed)
        root["syncLoadFailed"] = true;
    if (index.syncNeedsRestore)
        root["syncNeedsRestore"] = true;
    // Compact output with non-ASCII text left as it is. Invalid UTF-8 is replaced by U+FFFD, where
    // the default handler would throw and the index could not be encoded.
    const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}
