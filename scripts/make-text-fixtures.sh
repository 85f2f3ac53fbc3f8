#!/bin/bash
# Makes the text and rich-text fixtures under tests/data/text and
# tests/data/rtf with tools that no one here wrote: iconv turns text written
# here into legacy encodings, LibreOffice headless turns an HTML page into
# rich text.
#
# Needs: iconv (libc-bin), soffice (libreoffice-writer-nogui).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=fixture-common.sh
. "$root/scripts/fixture-common.sh"
fixture_workspace dorvale-text-fixtures
text="$root/tests/data/text"
rtf="$root/tests/data/rtf"
mkdir -p "$text" "$rtf"

# --- Legacy encodings, one file each, from text written here in UTF-8 ------
to_encoding() { # encoding name text
    printf '%s\n' "$3" | iconv -f UTF-8 -t "$1" >"$text/$2"
}
japanese='日本語のテキストファイルです。東京都の天気は晴れ。文字コードの判定を試験します。これは会議の議事録です。'
simplified='这是一个中文文本文件。北京的天气很好。我们正在测试字符编码的检测。会议记录如下所示。'
traditional='這是一個中文文本檔案。臺北的天氣很好。我們正在測試字元編碼的偵測。會議記錄如下所示。'
korean='한국어 텍스트 파일입니다. 서울의 날씨는 맑습니다. 문자 인코딩 감지를 시험합니다. 회의록입니다.'
russian='Привет, мир! Это проверка кодировки файла. Съешь же ещё этих мягких французских булок, да выпей чаю.'
polish='Zażółć gęślą jaźń. Łódź jest dużym miastem w Polsce, a Kraków jest piękny. Żółw pływa w stawie.'
greek='Καλημέρα κόσμε. Αυτό είναι ένα αρχείο κειμένου στα ελληνικά για δοκιμή κωδικοποίησης.'
to_encoding SHIFT_JIS shift_jis.txt "$japanese"
to_encoding EUC-JP euc-jp.txt "$japanese"
to_encoding GB18030 gb18030.txt "$simplified"
to_encoding BIG5 big5.txt "$traditional"
to_encoding EUC-KR euc-kr.txt "$korean"
to_encoding WINDOWS-1251 windows-1251.txt "$russian"
to_encoding KOI8-R koi8-r.txt "$russian"
to_encoding ISO-8859-5 iso-8859-5.txt "$russian"
to_encoding ISO-8859-2 iso-8859-2.txt "$polish"
to_encoding ISO-8859-7 iso-8859-7.txt "$greek"

# --- Mostly UTF-8: one Windows-1252 byte, or a character cut at the end ----
{
    printf 'Rechnung an Herrn Müller, Zürich.\n'
    printf 'Preis: 5 ' ; printf '€' | iconv -f UTF-8 -t WINDOWS-1252
    printf ' (one byte of Windows-1252 in a UTF-8 file)\n'
} >"$text/mostly-utf8.txt"
{
    printf 'Grüße an Herrn Müller.\n'
    printf 'ü' | head -c 1
} >"$text/cut-at-end.txt"

# --- Rich text written by LibreOffice ---------------------------------------
cat >"$WORK/styled.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Résumé of the quarter</title></head>
<body>
<p>The <b>Bud</b>get for the café in Zürich.</p>
<p>Grüße aus München, Привет из Москвы, 東京の会議.</p>
<p>A split <i>work</i><b>flow</b> word and a plain marker zebrafinch.</p>
</body></html>
HTML
soffice_convert rtf "$WORK" --writer "$WORK/styled.html"
cp "$WORK/styled.rtf" "$rtf/libreoffice-styled.rtf"
echo "fixtures written to $text and $rtf"
