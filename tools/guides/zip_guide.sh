#!/usr/bin/env bash
# Renders the zip-guide pictures shown by the fill-in template and the zip guide:
# app/assets/guides/zip_guide_en.png and zip_guide_zh.png (1100 x 1006 pixels).
# Needs ImageMagick and the Noto CJK fonts (fonts-noto-cjk).
set -euo pipefail
cd "$(dirname "$0")/../.."
out=app/assets/guides
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
bold=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
[ -f "$bold" ] || bold="$font"

# render <file> <title> <windows-title> <windows-steps> <mac-title> <mac-steps> <linux-title> <linux-steps>
render() {
  local file="$1"
  convert -size 1100x1006 xc:'#ffffff' \
    -fill '#1565c0' -draw 'rectangle 0,0 1100,110' \
    -font "$bold" -pointsize 44 -fill white -annotate +48+74 "$2" \
    -fill '#e6f1fb' -draw 'roundrectangle 40,140 1060,420 18,18' \
    -fill '#e8f5e9' -draw 'roundrectangle 40,450 1060,730 18,18' \
    -fill '#fff3e0' -draw 'roundrectangle 40,760 1060,966 18,18' \
    -font "$bold" -pointsize 36 -fill '#0d47a1' -annotate +72+200 "$3" \
    -font "$font" -pointsize 28 -fill '#212121' -interline-spacing 14 -annotate +72+256 "$4" \
    -font "$bold" -pointsize 36 -fill '#1b5e20' -annotate +72+510 "$5" \
    -font "$font" -pointsize 28 -fill '#212121' -interline-spacing 14 -annotate +72+566 "$6" \
    -font "$bold" -pointsize 36 -fill '#e65100' -annotate +72+820 "$7" \
    -font "$font" -pointsize 28 -fill '#212121' -interline-spacing 14 -annotate +72+876 "$8" \
    +dither -colors 32 -strip "PNG8:$file"
}

render "$out/zip_guide_en.png" "How to pack the sheet and pictures into a zip" \
  "Windows" \
  $'1. Put the Excel file and all pictures in one folder.\n2. Open the folder, select everything (Ctrl + A).\n3. Right-click → Send to → Compressed (zipped) folder.' \
  "Mac" \
  $'1. Put the Excel file and all pictures in one folder.\n2. Open the folder, select everything (⌘ + A).\n3. Right-click → Compress, then import the .zip file.' \
  "Linux" \
  $'1. Select the Excel file and the pictures in the file manager.\n2. Right-click → Compress…, choose .zip, then import it.'

render "$out/zip_guide_zh.png" "如何把表格和图片压缩成 zip" \
  "Windows" \
  $'1. 把 Excel 文件和所有图片放进同一个文件夹。\n2. 打开文件夹，全选所有文件（Ctrl + A）。\n3. 右键 → 发送到 → 压缩(zipped)文件夹。' \
  "Mac" \
  $'1. 把 Excel 文件和所有图片放进同一个文件夹。\n2. 打开文件夹，全选所有文件（⌘ + A）。\n3. 右键 → 压缩，然后导入生成的 .zip 文件。' \
  "Linux" \
  $'1. 在文件管理器里选中 Excel 文件和图片。\n2. 右键 → 压缩…，选 .zip，然后导入它。'
