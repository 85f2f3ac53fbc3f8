#!/usr/bin/env python3
# Writes a .docx whose body is paragraphs of short made-up words, for a text
# of about LETTERS letters: make_long_document.py PATH LETTERS
# The words repeat every 8 KiB, so that the package inflates about 80 times
# (below the readers' ratio budget) and stays near a megabyte.
import random, sys, zipfile
path, letters = sys.argv[1], int(sys.argv[2])
words = random.Random(7)
text = ' '.join(''.join(words.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(words.randint(1, 8)))
                for _ in range(1600))[:8000]
paragraph = ('<w:p><w:r><w:t xml:space="preserve">' + text + '</w:t></w:r></w:p>').encode()
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as package:
    package.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    package.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with package.open('word/document.xml', 'w', force_zip64=True) as member:
        member.write(b'<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>')
        for _ in range(letters // 8000):
            member.write(paragraph)
        member.write(b'</w:body></w:document>')
