#pragma once

#include <QList>
#include <QString>

#include <optional>

// A list of module addresses as the user types it for a batch: numbers and
// ranges separated by commas, "1,3,5-9".
namespace qrx {

inline constexpr int LowestModuleAddress = 1; // 0 is the broadcast address
inline constexpr int HighestModuleAddress = 255;

// The addresses of a typed list, ascending, each once; or, when the text is
// not such a list, `error` naming the first item at fault and no addresses.
// Blanks around numbers and dashes are ignored, and so are empty items
// ("1,,3" and a trailing comma); the Chinese comma "，" and "、" separate as
// well as ",", and "~" or "～" make a range as well as "-". A range runs from
// its smaller end: "9-5" is refused, so that a slip of the finger does not
// reach modules nobody meant.
struct AddressList {
    QList<int> addresses;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
AddressList parseAddressList(const QString& text);

// The addresses written back as short as the list allows: runs of three or
// more as a range ("1,3,5-9").
QString addressListText(QList<int> addresses);

// A list of modules as typed for a line: the addresses of
// parseAddressList(), and an item may name their protocol after a colon,
// as qrx-poll's modules do ("1-4:rtu,17:ascii"; "：" as well as ":").
// Ascending, each address once; `error` names the item at fault.
struct ModuleListItem {
    int address = 0;
    std::optional<bool> ascii; // as named; none when the item names none
};
struct ModuleList {
    QList<ModuleListItem> modules;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
ModuleList parseModuleList(const QString& text);

} // namespace qrx
