#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

/// The signed version document: its decoding, its canonical text and its Ed25519 signature.
namespace VersionMetadata {

using Json = nlohmann::ordered_json;

/// The body as text: UTF-8 for "application/json" without a charset, the named charset when it is known,
/// Latin-1 otherwise. Bytes that are invalid in the chosen encoding throw a Failure.
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

/// Parses a document, keeping integers too long for 64 bits as the digits they were written with (as a
/// binary value of subtype kWrittenInteger) and a surrogate escape without its partner as that surrogate,
/// so that the canonical text repeats both exactly. Throws a Failure on text that is not JSON.
Json parse(const std::string &utf8);
inline constexpr std::uint8_t kWrittenInteger = 0x49;

/// Compact text of an object with its top-level names sorted by UTF-16 code units; nested objects keep
/// their order. This is the text the maker signs.
std::string canonicalJson(const Json &object);

/// A value's text as the metadata reader sees it: strings as they are, anything else in canonical form.
QString textForm(const Json &value);

/// True only when the "signature" member is an Ed25519 signature of the canonical text of the other
/// members made with `publicKeyBase64`'s key. A missing or blank signature is false; a signature or key
/// that is not Base64 throws a Failure.
bool verifySignature(const Json &document, QByteArrayView publicKeyBase64);

} // namespace VersionMetadata
