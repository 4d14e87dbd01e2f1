// The PROXY protocol header reader of the dev server (Parse_proxy_header), as a trusted front's
// first bytes reach it in pieces. Besides not crashing, the verdicts must agree: a whole
// header is found again, with the same result, in any longer input that starts with it, and
// every shorter start of it is still incomplete; a refused input stays refused however much
// follows.
#include "server/proxy_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using sfserver::Parse_proxy_header;
    using TState = sfserver::TProxyHeader::TState;
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype n = static_cast<qsizetype>(size);
    const sfserver::TProxyHeader whole = Parse_proxy_header(bytes, n);
    switch (whole.state) {
    case TState::Incomplete:
        Require(n < sfserver::Max_proxy_header_bytes);
        break;
    case TState::Refused:
        break;
    case TState::Done: {
        Require(whole.length >= 16 && whole.length <= n && whole.length <= sfserver::Max_proxy_header_bytes);
        Require(whole.local || !whole.source.isNull());
        const sfserver::TProxyHeader exact = Parse_proxy_header(bytes, whole.length);
        Require(exact.state == TState::Done && exact.length == whole.length && exact.local == whole.local
                && exact.source == whole.source && exact.sourcePort == whole.sourcePort);
        Require(Parse_proxy_header(bytes, whole.length - 1).state == TState::Incomplete);
        break;
    }
    }
    // Every start of the input: a verdict, once reached, holds for all longer starts.
    TState reached = TState::Incomplete;
    for (qsizetype k = 0; k <= n && k <= sfserver::Max_proxy_header_bytes + 1; ++k) {
        const TState s = Parse_proxy_header(bytes, k).state;
        if (reached != TState::Incomplete)
            Require(s == reached);
        reached = s;
    }
    return 0;
}
