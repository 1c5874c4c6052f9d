#!/usr/bin/python3
"""python3 tests/windows-client/exe_form_test.py <ac-client.exe>

The shape of the client's executable, read from its PE headers: a 64-bit GUI program that
imports only the system's DLLs (no mingw runtime beside it), with its icon (16, 32, 48 and
256 px), its manifest (per-monitor v2 DPI awareness, asInvoker) and its version record 1.0.0.0.
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
MINGW_DLLS = ("libstdc++", "libgcc", "libwinpthread", "libssp", "libatomic")


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, nsections = struct.unpack_from("<HH", data, pe + 4)
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        dirs = opt + 112  # PE32+ data directories
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw))

    def at(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"address {rva:#x} is in no section")

    def cstr(self, rva):
        off = self.at(rva)
        return self.data[off:self.data.index(b"\0", off)].decode()

    def imports(self):
        rva, _ = self.dirs[1]
        names, off = [], self.at(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, off)
            if not any(entry):
                return names
            names.append(self.cstr(entry[3]))
            off += 20

    def resources(self):
        """{(type, id): [bytes, ...]} for every resource (one per language)."""
        base_rva, _ = self.dirs[2]
        out = {}
        if not base_rva:
            return out
        base = self.at(base_rva)

        def walk(off, path):
            named, ids = struct.unpack_from("<HH", self.data, off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, off + 16 + 8 * i)
                key = path + [name if not name & 0x80000000 else f"name@{name & 0x7FFFFFFF}"]
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), key)
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    off_data = self.at(rva)
                    out.setdefault((key[0], key[1]), []).append(self.data[off_data:off_data + size])

        walk(base, [])
        return out


def main(path):
    pe = PE(open(path, "rb").read())
    problems = []

    def check(ok, text):
        print(("ok   " if ok else "FAIL ") + text)
        if not ok:
            problems.append(text)

    check(pe.machine == 0x8664 and pe.magic == 0x20B, "64-bit x86-64 program (PE32+)")
    check(pe.subsystem == 2, "GUI subsystem (no console window)")
    dlls = pe.imports()
    print("     imports: " + ", ".join(dlls))
    check(not [d for d in dlls if d.lower().startswith(MINGW_DLLS)], "no mingw runtime DLL")

    res = pe.resources()
    groups = [b for (t, _), bs in res.items() if t == RT_GROUP_ICON for b in bs]
    sizes = set()
    for g in groups:
        count = struct.unpack_from("<H", g, 4)[0]
        for i in range(count):
            w, h, _, _, _, bits = struct.unpack_from("<BBBBHH", g, 6 + 14 * i)
            sizes.add((w or 256, h or 256, bits))
    print(f"     icon images: {sorted(sizes)}")
    check(all((s, s, 32) in sizes for s in (16, 32, 48, 256)), "icon with 16, 32, 48 and 256 px")

    manifests = [b.decode("utf-8", "replace") for (t, _), bs in res.items() if t == RT_MANIFEST
                 for b in bs]
    m = manifests[0] if manifests else ""
    check("PerMonitorV2" in m, "manifest: per-monitor v2 DPI awareness")
    check('level="asInvoker"' in m, "manifest: asInvoker")

    versions = [b for (t, _), bs in res.items() if t == RT_VERSION for b in bs]
    fixed = None
    if versions:
        at = versions[0].find(struct.pack("<I", 0xFEEF04BD))
        if at >= 0:
            ms, ls = struct.unpack_from("<II", versions[0], at + 8)
            fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    print(f"     file version: {fixed}")
    check(fixed == (1, 0, 0, 0), "version record 1.0.0.0")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
