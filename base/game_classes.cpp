/*
 * Fills an identifier's inline characters, cutting longer input at Capacity and zeroing the unused
 * rest.
 */
#include "base/game_classes.h"

void TIdent::Assign(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    length_ = static_cast<std::uint8_t>(std::min<qsizetype>(bytes.size(), Capacity));
    chars_.fill(0);
    std::copy(bytes.begin(), bytes.begin() + length_, chars_.begin());
}

void TIdent::Assign_latin1(std::string_view bytes)
{
    // The size is limited before the cast: 300 bytes give 36, where a bare cast would give 44.
    length_ = static_cast<std::uint8_t>(std::min<size_t>(bytes.size(), Capacity));
    chars_.fill(0);
    std::copy(bytes.begin(), bytes.begin() + length_, chars_.begin());
}
