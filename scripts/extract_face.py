#!/usr/bin/python3
# Writes one face of a font collection as a font file of its own (its first and only face),
# checking the face's PostScript name: extract_face.py COLLECTION INDEX NAME OUT.
import os
import sys

from fontTools.ttLib import TTFont


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: extract_face.py COLLECTION INDEX NAME OUT")
    collection, index, name, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    face = TTFont(collection, fontNumber=index, lazy=None)
    found = face["name"].getDebugName(6)
    if found != name:
        sys.exit("extract_face: face %d of %s is %s, not %s" % (index, collection, found, name))
    scratch = out + ".part"
    face.save(scratch)
    os.replace(scratch, out)


main()
