"""The text encodings the services speak, written from their description.

A query arrives scrambled: ten random letters (A-H, Q-X) in front of a raw deflate stream of the
UTF-8 text, all of it Base64-encoded, and then the first 6 characters of the Base64 text moved to
its end. A submission is the same without letters and rotation, and so is every reply.
"""

from __future__ import annotations

import base64
import binascii
import urllib.parse
import zlib

PREFIX_LENGTH = 10
ROTATION = 6
PREFIX_LETTERS = frozenset(b"ABCDEFGHQRSTUVWX")


class DecodeError(ValueError):
    """The text is not in the form it claims to be in."""


def raw_deflate(data: bytes) -> bytes:
    # The program's parameters: level 9, raw stream with a 32 KB window, memory level 9.
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)
    return compressor.compress(data) + compressor.flush(zlib.Z_FINISH)


def raw_inflate(data: bytes) -> bytes:
    inflater = zlib.decompressobj(-15)
    try:
        out = inflater.decompress(data) + inflater.flush()
    except zlib.error as error:
        raise DecodeError(f"not a raw deflate stream: {error}") from None
    if not inflater.eof:
        raise DecodeError("the deflate stream is cut short")
    return out


def strict_base64(text: str) -> bytes:
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError) as error:
        raise DecodeError(f"not Base64: {error}") from None


def zipped(text: str) -> str:
    """Reply and submission form: Base64 of the raw-deflated UTF-8 text."""
    return base64.b64encode(raw_deflate(text.encode("utf-8"))).decode("ascii")


def unzipped(encoded: str) -> str:
    try:
        return raw_inflate(strict_base64(encoded)).decode("utf-8")
    except UnicodeDecodeError as error:
        raise DecodeError(f"not UTF-8: {error}") from None


def unscramble(raw: str) -> tuple[str, bytes]:
    """The text of a scrambled query and the letters in front of it.

    `raw` is the text after "q=" exactly as it was sent: a "+" is a Base64 digit, not a space.
    """
    if len(raw) < ROTATION:
        raise DecodeError("shorter than the rotation")
    unrotated = raw[-ROTATION:] + raw[:-ROTATION]
    data = strict_base64(unrotated)
    if len(data) < PREFIX_LENGTH:
        raise DecodeError("shorter than the random letters")
    prefix = data[:PREFIX_LENGTH]
    if not all(byte in PREFIX_LETTERS for byte in prefix):
        raise DecodeError(f"the first ten bytes are not letters A-H, Q-X: {prefix!r}")
    try:
        return raw_inflate(data[PREFIX_LENGTH:]).decode("utf-8"), prefix
    except UnicodeDecodeError as error:
        raise DecodeError(f"not UTF-8: {error}") from None


def scramble(text: str, prefix: bytes = b"ABCDEFGHQR") -> str:
    """The query form, with fixed letters: for tests and for sending a query by hand."""
    if len(prefix) != PREFIX_LENGTH or not all(byte in PREFIX_LETTERS for byte in prefix):
        raise ValueError("the prefix is ten letters from A-H and Q-X")
    encoded = base64.b64encode(prefix + raw_deflate(text.encode("utf-8"))).decode("ascii")
    return encoded[ROTATION:] + encoded[:ROTATION]


def split_fields(text: str) -> tuple[list[str], list[str]]:
    """The fields as sent (escaped) and percent-decoded; fields are separated by one space."""
    raw = text.split(" ")
    return raw, [urllib.parse.unquote(field, encoding="utf-8", errors="strict") for field in raw]


def query_value(target: str) -> str | None:
    """The raw text after "q=" in a request target, up to the next "&"; None without one."""
    _, _, query = target.partition("?")
    for pair in query.split("&"):
        if pair.startswith("q="):
            return pair[2:]
    return None
