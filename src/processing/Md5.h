#pragma once
// MD5 (RFC 1321), for the one service that wants a password as its digest
// (AWEKAS). Not for anything that needs to be secure: the digest of a
// password is as good as the password to whoever reads it.

#include <string>
#include <string_view>

namespace processing {

// The digest of |bytes| as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);

} // namespace processing
