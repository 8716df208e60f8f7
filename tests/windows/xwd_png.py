"""Turns the screen that Xvfb keeps in an XWD file (its -fbdir option) into a PNG, with nothing but
the standard library: the screenshot of a test needs no image tools."""
import struct
import zlib


def xwd_to_png(xwd, png_path):
    header = struct.unpack(">25I", xwd[:100])
    (header_size, _, _, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors) = header[:20]
    if bits_per_pixel != 32:
        raise ValueError(f"{bits_per_pixel} bits a pixel: start Xvfb with depth 24")
    pixels = header_size + ncolors * 12
    if (byte_order, red_mask, green_mask, blue_mask) != (0, 0xff0000, 0xff00, 0xff):
        raise ValueError("only the little-endian 8-8-8 layout of Xvfb on this machine is known")
    rows = []
    for y in range(height):
        start = pixels + y * bytes_per_line
        bgrx = xwd[start:start + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
        rows.append(b"\0" + bytes(rgb))  # filter type: none

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 6)))
        f.write(chunk(b"IEND", b""))
