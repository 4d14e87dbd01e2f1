// A test wallet for the login page's browser test: prints the address of a key, or signs a
// message as a wallet's personal_sign does.
//   wallet_test_signer --key <hex> --address            prints "0x" + 40 hex digits (checksum case)
//   wallet_test_signer --key <hex> --sign <hex message> prints "0x" + 130 hex digits
#include "wallet_test_keys.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QByteArray key;
    QByteArray message;
    bool address = false;
    bool sign = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--key") && i + 1 < argc)
            key = wallet_test::Key(argv[++i]);
        else if (!std::strcmp(argv[i], "--address"))
            address = true;
        else if (!std::strcmp(argv[i], "--sign") && i + 1 < argc) {
            sign = true;
            QByteArray hex(argv[++i]);
            if (hex.startsWith("0x"))
                hex = hex.mid(2);
            message = QByteArray::fromHex(hex);
        }
    }
    if (key.size() != 32 || address == sign) {
        std::fprintf(stderr, "usage: wallet_test_signer --key <hex> (--address | --sign <hex message>)\n");
        return 2;
    }
    const QByteArray who = wallet_test::Address_of_key(key);
    if (who.isEmpty()) {
        std::fprintf(stderr, "wallet_test_signer: not a private key\n");
        return 2;
    }
    if (address) {
        std::printf("%s\n", qPrintable(sfserver::Checksum_address(who)));
        return 0;
    }
    const QByteArray signature = wallet_test::Sign_hash(key, sfserver::Personal_message_hash(message));
    std::printf("0x%s\n", signature.toHex().constData());
    return signature.isEmpty() ? 1 : 0;
}
