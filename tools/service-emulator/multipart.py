"""A multipart/form-data reader that takes line feeds alone as well as CR LF.

The cover upload ends its lines with a single LF, which strict readers refuse.
"""

from __future__ import annotations

import re


class MultipartError(ValueError):
    pass


def boundary_of(content_type: str) -> str:
    match = re.search(r'boundary=("?)([^";]+)\1', content_type or "")
    if not content_type.lower().startswith("multipart/form-data") or not match:
        raise MultipartError(f"not multipart/form-data with a boundary: {content_type!r}")
    return match.group(2)


def _header_params(value: str) -> dict[str, str]:
    params = {}
    for name, quoted, bare in re.findall(r';\s*([A-Za-z_]+)=(?:"([^"]*)"|([^;]*))', value):
        params[name.lower()] = quoted if quoted or not bare else bare.strip()
    return params


def parse(body: bytes, content_type: str) -> dict:
    """The parts in order: name, filename, content type, value (text parts) and the data's size.

    Also tells which line ending the form used ("LF" or "CRLF").
    """
    boundary = boundary_of(content_type).encode("latin-1")
    opener = b"--" + boundary
    if not body.startswith(opener):
        raise MultipartError("the body does not start with the boundary")
    crlf = body[len(opener):len(opener) + 2] == b"\r\n"
    eol = b"\r\n" if crlf else b"\n"
    delimiter = eol + opener
    parts = []
    position = len(opener)
    closed = False
    while True:
        if body.startswith(b"--", position):
            closed = True
            break
        if not body.startswith(eol, position):
            raise MultipartError(f"no line end after a boundary at byte {position}")
        position += len(eol)
        header_end = body.find(eol + eol, position)
        if header_end < 0:
            raise MultipartError("a part has no blank line after its headers")
        headers = {}
        for line in body[position:header_end].split(eol):
            name, sep, value = line.decode("utf-8").partition(":")
            if not sep:
                raise MultipartError(f"a header line without a colon: {line!r}")
            headers[name.strip().lower()] = value.strip()
        content_start = header_end + 2 * len(eol)
        content_end = body.find(delimiter, content_start)
        if content_end < 0:
            raise MultipartError("a part is not closed by the boundary")
        disposition = headers.get("content-disposition", "")
        params = _header_params(disposition)
        data = body[content_start:content_end]
        part = {"name": params.get("name"), "filename": params.get("filename"),
                "contentType": headers.get("content-type"), "size": len(data)}
        if part["filename"] is None:
            part["value"] = data.decode("utf-8", errors="replace")
        parts.append((part, data))
        position = content_end + len(delimiter)
    if not closed:
        raise MultipartError("the form has no closing boundary")
    return {"lineEnding": "CRLF" if crlf else "LF", "parts": parts}


def jpeg_size(data: bytes) -> tuple[int, int] | None:
    """Width and height from a JPEG's frame header; None when the data is no JPEG."""
    if not data.startswith(b"\xff\xd8"):
        return None
    position = 2
    while position + 4 <= len(data):
        if data[position] != 0xFF:
            return None
        marker = data[position + 1]
        if marker == 0xFF:
            position += 1
            continue
        length = int.from_bytes(data[position + 2:position + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            if position + 9 > len(data):
                return None
            height = int.from_bytes(data[position + 5:position + 7], "big")
            width = int.from_bytes(data[position + 7:position + 9], "big")
            return width, height
        position += 2 + length
    return None
