// The failing form of the codec's encoding, for text that must go out exactly as typed.
#include "encoding.h"

#include "errors.h"
#include "messages.h"
#include "windows1252.h"

std::string encodeWindows1252(std::u16string_view text)
{
    if (const auto missing = firstWithoutWindows1252(text))
        throw ChannelError(FailureKind::RefusedInput, messages::fillIn(messages::NotWindows1252, messages::characterName(*missing)));
    return encodeWindows1252Replacing(text);
}
