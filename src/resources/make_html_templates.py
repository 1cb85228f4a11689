#!/usr/bin/python3
"""Writes the HTML templates that ship with Pelvane Personal into
"HTML TEMPLATE/" beside this script: for each template its page
(index.html, CP932 text with CR LF line ends), the pictures the page uses and
one 128 x 128 preview picture per markup item (preview/01.jpg, 02.jpg, ...).
Everything is drawn here: gradients, shapes and text in the IPA Gothic and
DejaVu fonts.

The pages are built for mail clients: one table layout 600 pixels wide,
inline styles only, every image with its width and height. Local images are
written as <img src="..."> (or <IMG SRC="...">) with the source first and
background pictures as background="..." (or BACKGROUND="..."), the spellings
the mail writer turns into inline parts. Item contents hold only what the
template wizard reads back: in an image item no other word "src", "width" or
"height"; in a back item no other "background"; in a bgcolor item no other
"bgcolor"; in a string item only the tags font, b, i, a and br, and no double
quote outside a tag.

Needs Debian's python3-pil, fonts-ipafont-gothic and fonts-dejavu-core. Run
it again after a change and commit what it wrote:
    /usr/bin/python3 src/resources/make_html_templates.py
"""

import math
import os
import random
import re
import shutil

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "HTML TEMPLATE")

IPA_P = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def font(name, size):
    path = IPA_P if name == "ipa" else DEJAVU + name + ".ttf"
    return ImageFont.truetype(path, size)


# ---------------------------------------------------------------- drawing

def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def hex_rgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def gradient(w, h, top, bottom, horizontal=False):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = x / max(1, w - 1) if horizontal else y / max(1, h - 1)
            px[x, y] = lerp(top, bottom, t)
    return img


def diagonal(w, h, a, b):
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = lerp(a, b, (x / w + y / h) / 2)
    return img


def text_centre(draw, xy, text, fnt, fill, spacing=0):
    """Draws `text` centred on the point xy; `spacing` adds room between letters."""
    if spacing:
        widths = [draw.textlength(c, font=fnt) for c in text]
        total = sum(widths) + spacing * (len(text) - 1)
        x = xy[0] - total / 2
        for c, w in zip(text, widths):
            draw.text((x, xy[1]), c, font=fnt, fill=fill, anchor="lm")
            x += w + spacing
    else:
        draw.text(xy, text, font=fnt, fill=fill, anchor="mm")


def soft_circle(img, centre, radius, colour, blur):
    layer = Image.new("RGB", img.size, (0, 0, 0))
    mask = Image.new("L", img.size, 0)
    ImageDraw.Draw(mask).ellipse([centre[0] - radius, centre[1] - radius, centre[0] + radius, centre[1] + radius],
                                 fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(blur))
    layer.paste(colour, (0, 0, img.size[0], img.size[1]))
    img.paste(layer, (0, 0), mask)


def save(img, folder, name):
    path = os.path.join(folder, name)
    if name.endswith(".jpg"):
        img.convert("RGB").save(path, "JPEG", quality=90, optimize=True)
    elif name.endswith(".gif"):
        img.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=64).save(path, "GIF")
    else:
        img.save(path, "PNG", optimize=True)
    return img


# ---------------------------------------------------------------- markup items

class Page:
    """Collects a template page and, in page order, what each of its items
    shows, for the preview pictures."""

    def __init__(self, folder):
        self.folder = folder
        self.items = []
        self.images = {}

    def _label(self, ja, en):
        return "%s (%s)" % (ja, en)

    def picture(self, name, img):
        save(img, self.folder, name)
        self.images[name] = img
        return name

    def image(self, ja, en, src, alt, upper=False):
        w, h = self.images[src].size
        self.items.append(("image", ja, en, src))
        if upper:
            return '<!IMAGE="%s"><IMG SRC="%s" WIDTH="%d" HEIGHT="%d" ALT="%s" BORDER="0" STYLE="display:block;">' \
                   '<!IMAGE-end>' % (self._label(ja, en), src, w, h, alt)
        return '<!image="%s"><img src="%s" width="%d" height="%d" alt="%s" border="0" style="display:block;">' \
               '<!image-end>' % (self._label(ja, en), src, w, h, alt)

    def back(self, ja, en, tag, src, fallback, attrs, upper=False):
        """`tag` td or table; `attrs` the other attributes of the tag."""
        self.items.append(("back", ja, en, src))
        if upper:
            return '<!BACK="%s"><%s BACKGROUND="%s" BGCOLOR="%s" %s><!BACK-end>' % (
                self._label(ja, en), tag.upper(), src, fallback, attrs)
        return '<!back="%s"><%s background="%s" bgcolor="%s" %s><!back-end>' % (
            self._label(ja, en), tag, src, fallback, attrs)

    def bgcolor(self, ja, en, colour, attrs, upper=False):
        """The page's outer table, whose colour surrounds the letter."""
        self.items.append(("bgcolor", ja, en, colour))
        if upper:
            return '<!BGCOLOR="%s"><TABLE WIDTH="100%%" BGCOLOR="%s" %s><!BGCOLOR-end>' % (
                self._label(ja, en), colour, attrs)
        return '<!bgcolor="%s"><table width="100%%" bgcolor="%s" %s><!bgcolor-end>' % (
            self._label(ja, en), colour, attrs)

    def string(self, ja, en, content, upper=False):
        assert "\n" not in content and "\t" not in content
        outside = re.sub(r"<[^>]*>", "", content)
        assert '"' not in outside, content
        assert not re.search(r"<(?![/]?(font|b|i|a|br)\b)", content, re.I), content
        # The wizard writes the tags of a string item in lower case, each run
        # of one style in its own font tag, font outside b, i and a; a page
        # shipped in that form reads and writes back unchanged. Only the
        # item's own prefix shows the upper-case spelling.
        content = re.sub(r"<(/?)([A-Za-z]+)([^>]*)>",
                         lambda m: "<%s%s%s>" % (m.group(1), m.group(2).lower(),
                                                 re.sub(r'(\s)([A-Za-z]+)=', lambda a: a.group(1) + a.group(2).lower() + "=",
                                                        m.group(3))),
                         content)
        self.items.append(("string", ja, en, content))
        prefix = "<!STRING" if upper else "<!string"
        return '%s="%s">%s%s-end>' % (prefix, self._label(ja, en), content, prefix)

    def write(self, title, body):
        html = ("<html>\n<head>\n"
                '<meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">\n'
                "<title>%s</title>\n</head>\n%s\n</html>\n" % (title, body.strip("\n")))
        data = html.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp932")
        with open(os.path.join(self.folder, "index.html"), "wb") as f:
            f.write(data)
        self.write_previews()

    # -------------------------------------------------------- previews

    def write_previews(self):
        folder = os.path.join(self.folder, "preview")
        os.makedirs(folder, exist_ok=True)
        for n, (kind, ja, en, what) in enumerate(self.items):
            save(self.preview(n, kind, ja, en, what), folder, "%02d.jpg" % (n + 1))

    def preview(self, n, kind, ja, en, what):
        size, band = 128, 40
        img = Image.new("RGB", (size, size), (255, 255, 255))
        d = ImageDraw.Draw(img)
        area = (size, size - band)
        if kind == "image":
            src = self.images[what].copy()
            src.thumbnail((area[0] - 12, area[1] - 12))
            d.rectangle([0, 0, area[0], area[1]], fill=(236, 238, 241))
            img.paste(src.convert("RGB"), ((area[0] - src.size[0]) // 2, (area[1] - src.size[1]) // 2))
        elif kind == "back":
            tile = self.images[what].convert("RGB")
            if tile.size[0] > area[0] or tile.size[1] > area[1]:
                # a picture larger than the box: scaled to cover it
                scale = max(area[0] / tile.size[0], area[1] / tile.size[1])
                tile = tile.resize((math.ceil(tile.size[0] * scale), math.ceil(tile.size[1] * scale)), Image.LANCZOS)
            for y in range(0, area[1], tile.size[1]):
                for x in range(0, area[0], tile.size[0]):
                    img.paste(tile, (x, y))
        elif kind == "bgcolor":
            d.rectangle([0, 0, area[0], area[1]], fill=hex_rgb(what))
            d.rectangle([28, 10, area[0] - 28, area[1] - 1], fill=(255, 255, 255))
            for i, y in enumerate(range(20, area[1] - 4, 9)):
                d.line([36, y, area[0] - 36 - (i % 3) * 10, y], fill=(200, 200, 200), width=3)
        else:
            m = re.search(r'color="#([0-9A-Fa-f]{6})"', what, re.I)
            colour = hex_rgb(m.group(1)) if m else (51, 51, 51)
            # white text is shown as it is meant to be seen, on a dark band
            background = (255, 255, 255) if colour != (255, 255, 255) else (46, 134, 171)
            d.rectangle([0, 0, area[0], area[1]], fill=background)
            text = re.sub(r"<br>", "\n", what, flags=re.I)
            text = re.sub(r"<[^>]*>", "", text)
            fnt = font("ipa", 10)
            y = 5
            for line in text.split("\n"):
                line = line.strip() or " "
                while line and y < area[1] - 10:
                    cut = len(line)
                    while d.textlength(line[:cut], font=fnt) > area[0] - 10:
                        cut -= 1
                    d.text((5, y), line[:cut], font=fnt, fill=colour)
                    line = line[cut:]
                    y += 12
        # caption band: number, Japanese label, English label
        d.rectangle([0, size - band, size, size], fill=(38, 50, 72))
        d.rectangle([4, size - band + 5, 24, size - band + 19], fill=(241, 177, 60))
        d.text((14, size - band + 12), "%02d" % (n + 1), font=font("DejaVuSans-Bold", 10), fill=(38, 50, 72),
               anchor="mm")
        d.text((29, size - band + 5), ja, font=font("ipa", 12), fill=(255, 255, 255))
        d.text((6, size - band + 23), en, font=font("DejaVuSans", 10), fill=(190, 204, 222))
        return img


def new_template(category, name):
    folder = os.path.join(ROOT, category, name)
    os.makedirs(folder)
    return Page(folder)


BODY_FONT = "font-family:'Hiragino Kaku Gothic ProN',Meiryo,'MS PGothic',sans-serif;"
TABLE = 'border="0" cellpadding="0" cellspacing="0"'


# ---------------------------------------------------------------- templates

def newsletter():
    p = new_template("Business", "Newsletter")
    header = diagonal(600, 150, (24, 50, 110), (22, 140, 156))
    soft_circle(header, (520, 30), 90, (60, 170, 190), 30)
    soft_circle(header, (80, 150), 70, (40, 90, 160), 25)
    d = ImageDraw.Draw(header)
    for i in range(6):
        d.arc([400 + i * 14, -60 + i * 8, 700 - i * 6, 220 - i * 4], 150, 250, fill=(120, 200, 215), width=1)
    text_centre(d, (300, 62), "NEWSLETTER", font("DejaVuSans-Bold", 40), (255, 255, 255), spacing=6)
    text_centre(d, (300, 108), "ニュースレター ｜ 最新のお知らせをお届けします", font("ipa", 18), (215, 238, 244))
    p.picture("nl-header.jpg", header)

    chart = Image.new("RGB", (200, 140), (244, 247, 251))
    d = ImageDraw.Draw(chart)
    for i, h in enumerate([34, 52, 46, 74, 96]):
        d.rectangle([22 + i * 34, 120 - h, 44 + i * 34, 120], fill=lerp((120, 170, 220), (24, 50, 110), i / 4))
    d.line([33, 78, 67, 62, 101, 68, 135, 40, 169, 20], fill=(235, 120, 60), width=3)
    for x, y in [(33, 78), (67, 62), (101, 68), (135, 40), (169, 20)]:
        d.ellipse([x - 4, y - 4, x + 4, y + 4], fill=(235, 120, 60))
    d.line([14, 121, 190, 121], fill=(120, 130, 150), width=2)
    d.text((10, 4), "業績 Results", font=font("ipa", 12), fill=(24, 50, 110))
    p.picture("nl-topic1.jpg", chart)

    cal = Image.new("RGB", (200, 140), (250, 246, 238))
    d = ImageDraw.Draw(cal)
    d.rounded_rectangle([46, 18, 154, 126], 10, fill=(255, 255, 255), outline=(210, 200, 185), width=2)
    d.rounded_rectangle([46, 18, 154, 48], 10, fill=(22, 140, 156))
    d.rectangle([46, 38, 154, 48], fill=(22, 140, 156))
    text_centre(d, (100, 33), "EVENT", font("DejaVuSans-Bold", 14), (255, 255, 255), spacing=2)
    text_centre(d, (100, 80), "15", font("DejaVuSans-Bold", 38), (24, 50, 110))
    text_centre(d, (100, 112), "セミナー開催", font("ipa", 13), (90, 90, 90))
    p.picture("nl-topic2.png", cal)

    body = f'''<body style="margin:0;padding:0;">
{p.bgcolor("背景色", "Background colour", "#EEF2F5", TABLE)}
<tr><td align="center" style="padding:24px 8px;">
<table width="600" {TABLE} bgcolor="#FFFFFF" style="{BODY_FONT}">
<tr><td>{p.image("ヘッダー画像", "Header picture", "nl-header.jpg", "Newsletter")}</td></tr>
<tr><td style="padding:28px 32px 8px 32px;font-size:14px;line-height:1.8;color:#333333;">
{p.string("ごあいさつ", "Greeting", "<b>[[Name]] 様</b><br><br>いつも格別のお引き立てを賜り、誠にありがとうございます。<br>今月のニュースレターをお届けします。どうぞ最後までご覧ください。")}
</td></tr>
<tr><td style="padding:16px 32px;">
<table width="536" {TABLE}>
<tr><td width="200" valign="top">{p.image("トピック1の画像", "Topic 1 picture", "nl-topic1.jpg", "Topic 1")}</td>
<td width="20"></td>
<td width="316" valign="top" style="font-size:14px;line-height:1.7;color:#333333;">
{p.string("トピック1", "Topic 1", '<font size="4" color="#18326E"><b>上半期の売上が過去最高に</b></font><br>皆さまのご愛顧のおかげで、上半期の売上は前年比120%となりました。今後もより良いサービスをお届けしてまいります。')}
</td></tr>
</table>
</td></tr>
<tr><td style="padding:16px 32px;">
<table width="536" {TABLE}>
<tr><td width="200" valign="top">{p.image("トピック2の画像", "Topic 2 picture", "nl-topic2.png", "Topic 2")}</td>
<td width="20"></td>
<td width="316" valign="top" style="font-size:14px;line-height:1.7;color:#333333;">
{p.string("トピック2", "Topic 2", '<FONT SIZE="4" COLOR="#168C9C"><B>無料セミナーのご案内</B></FONT><BR>来月15日に、新しいサービスをご紹介するセミナーを開催します。参加費は無料です。<BR><A HREF="https://www.example.com/seminar/">お申し込みはこちら</A>', upper=True)}
</td></tr>
</table>
</td></tr>
<tr><td style="padding:24px 32px;border-top:1px solid #E3E7EC;font-size:12px;line-height:1.6;color:#888888;">
{p.string("フッター", "Footer", '<font size="2" color="#888888">このメールは [[Mail Address]] 宛にお送りしています。<br>配信の停止をご希望の方は、このメールにご返信ください。<br>株式会社〇〇（Your Company Name）</font>')}
</td></tr>
</table>
</td></tr>
</table>
</body>'''
    p.write("ニュースレター", body)


def product_notice():
    p = new_template("Business", "Product Notice")
    hero = gradient(600, 240, (28, 28, 34), (58, 52, 48))
    soft_circle(hero, (455, 150), 120, (150, 118, 70), 45)
    d = ImageDraw.Draw(hero)
    # a desk lamp: base, arm, shade, light
    d.ellipse([400, 206, 500, 222], fill=(20, 20, 22))
    d.line([450, 212, 420, 120], fill=(200, 200, 205), width=6)
    d.line([420, 120, 490, 60], fill=(200, 200, 205), width=6)
    d.polygon([(470, 50), (530, 70), (520, 100), (488, 92)], fill=(230, 230, 235))
    d.polygon([(488, 92), (520, 100), (560, 200), (440, 200)], fill=(255, 226, 150))
    hero = hero.filter(ImageFilter.SMOOTH)
    p.picture("pn-hero.jpg", hero)

    photo = gradient(260, 260, (250, 250, 250), (214, 216, 220))
    d = ImageDraw.Draw(photo)
    shadow = Image.new("L", (260, 260), 0)
    ImageDraw.Draw(shadow).ellipse([60, 214, 200, 240], fill=110)
    photo.paste((150, 150, 155), (0, 0, 260, 260), shadow.filter(ImageFilter.GaussianBlur(6)))
    d = ImageDraw.Draw(photo)
    d.ellipse([70, 206, 190, 230], fill=(45, 45, 50))
    d.line([130, 216, 96, 130], fill=(150, 150, 158), width=8)
    d.line([96, 130, 170, 64], fill=(150, 150, 158), width=8)
    d.ellipse([88, 122, 104, 138], fill=(90, 90, 96))
    d.polygon([(150, 48), (214, 72), (204, 104), (170, 96)], fill=(232, 90, 60))
    d.ellipse([160, 56, 180, 76], fill=(200, 70, 45))
    text_centre(d, (130, 22), "Arc Light", font("DejaVuSerif-Italic", 16), (90, 90, 96))
    p.picture("pn-product.jpg", photo)

    button = Image.new("RGB", (240, 52), (255, 255, 255))
    d = ImageDraw.Draw(button)
    d.rounded_rectangle([0, 0, 239, 51], 26, fill=(232, 90, 60))
    d.text((120, 20), "ご購入はこちら", font=font("ipa", 18), fill=(255, 255, 255), anchor="mm")
    d.text((120, 39), "SHOP NOW", font=font("DejaVuSans-Bold", 10), fill=(255, 220, 205), anchor="mm")
    d.polygon([(204, 20), (214, 26), (204, 32)], fill=(255, 255, 255))
    p.picture("pn-button.gif", button)

    body = f'''<body style="margin:0;padding:0;">
{p.bgcolor("背景色", "Background colour", "#F3F0EA", TABLE.upper(), upper=True)}
<TR><TD ALIGN="center" STYLE="padding:24px 8px;">
<TABLE WIDTH="600" {TABLE.upper()} BGCOLOR="#FFFFFF" STYLE="{BODY_FONT}">
<TR>{p.back("メインの背景画像", "Hero background", "td", "pn-hero.jpg", "#2B2B2B", 'WIDTH="600" HEIGHT="240" VALIGN="bottom" STYLE="padding:0 32px 28px 32px;"', upper=True)}
{p.string("製品名", "Product name", '<FONT SIZE="2" COLOR="#F1B13C"><B>NEW PRODUCT ｜ 新製品のご案内</B></FONT><BR><FONT SIZE="6" COLOR="#FFFFFF"><B>Arc Light デスクライト</B></FONT>', upper=True)}
</TD></TR>
<TR><TD STYLE="padding:28px 32px 8px 32px;font-size:14px;line-height:1.8;color:#333333;">
{p.string("ごあいさつ", "Greeting", "[[Name]] 様<br><br>平素より格別のご愛顧を賜り、厚く御礼申し上げます。<br>このたび、新製品 <b>Arc Light</b> を発売いたしました。")}
</TD></TR>
<TR><TD STYLE="padding:16px 32px;">
<TABLE WIDTH="536" {TABLE.upper()}>
<TR><TD WIDTH="260" VALIGN="top">{p.image("製品写真", "Product photo", "pn-product.jpg", "Arc Light", upper=True)}</TD>
<TD WIDTH="24"></TD>
<TD WIDTH="252" VALIGN="top" STYLE="font-size:14px;line-height:1.9;color:#333333;">
{p.string("特長", "Features", '<FONT SIZE="4" COLOR="#333333"><B>3つの特長</B></FONT><BR>・目にやさしい、ちらつきのない光<BR>・明るさと色を<B>10段階</B>で調整<BR>・自由に動くアームで手元を照らす<BR>・<I>Energy saving</I>：消費電力 8W', upper=True)}
</TD></TR>
</TABLE>
</TD></TR>
<TR><TD ALIGN="center" STYLE="padding:16px 32px 8px 32px;font-size:14px;line-height:1.8;color:#333333;">
{p.string("価格", "Price", '発売記念価格 <FONT SIZE="5" COLOR="#C0392B"><B>12,800円</B></FONT>（税込）<BR><I>Launch price until the end of next month</I>', upper=True)}
</TD></TR>
<TR><TD ALIGN="center" STYLE="padding:16px 32px 28px 32px;">
<A HREF="https://www.example.com/shop/">{p.image("ボタンの画像", "Button picture", "pn-button.gif", "Shop now", upper=True)}</A>
</TD></TR>
<TR><TD STYLE="padding:24px 32px;border-top:1px solid #E9E4DA;font-size:12px;line-height:1.6;color:#888888;">
{p.string("フッター", "Footer", '<font size="2" color="#888888">このメールは [[Mail Address]] 宛にお送りしています。<br>株式会社〇〇（Your Company Name） </font><font size="2" color="#888888"><a href="https://www.example.com/">https://www.example.com/</a></font>')}
</TD></TR>
</TABLE>
</TD></TR>
</TABLE>
</body>'''
    p.write("新製品のご案内", body)


def invitation():
    p = new_template("Events", "Invitation")
    rng = random.Random(7)
    paper = Image.new("RGB", (120, 120), (251, 247, 238))
    px = paper.load()
    for y in range(120):
        for x in range(120):
            # a fibre texture that tiles: periodic in both directions
            v = 3 * math.sin(2 * math.pi * (x / 40 + y / 120)) + 2 * math.sin(2 * math.pi * (y / 30 - x / 60))
            v += rng.uniform(-2, 2)
            r, g, b = px[x, y]
            px[x, y] = (int(r + v), int(g + v), int(b + v * 1.2))
    p.picture("inv-paper.jpg", paper)

    title = Image.new("RGB", (520, 130), (251, 247, 238))
    d = ImageDraw.Draw(title)
    gold = (176, 137, 62)
    d.line([40, 20, 480, 20], fill=gold, width=1)
    d.line([40, 110, 480, 110], fill=gold, width=1)
    for x in (40, 480):
        d.ellipse([x - 3, 17, x + 3, 23], fill=gold)
        d.ellipse([x - 3, 107, x + 3, 113], fill=gold)
    text_centre(d, (260, 56), "Invitation", font("DejaVuSerif-Italic", 40), gold)
    text_centre(d, (260, 92), "ご　招　待　状", font("ipa", 18), (120, 92, 40))
    p.picture("inv-title.png", title)

    map_ = Image.new("RGB", (520, 180), (236, 240, 232))
    d = ImageDraw.Draw(map_)
    d.rectangle([300, 0, 520, 60], fill=(205, 226, 240))  # water
    d.polygon([(20, 120), (120, 110), (150, 170), (30, 176)], fill=(208, 228, 200))  # park
    for x in (80, 250, 420):
        d.line([x, 0, x + 20, 180], fill=(255, 255, 255), width=10)
    d.line([0, 100, 520, 84], fill=(255, 255, 255), width=14)
    d.line([0, 100, 520, 84], fill=(245, 205, 120), width=4)
    d.ellipse([256, 52, 284, 80], fill=(200, 60, 50))
    d.polygon([(258, 72), (282, 72), (270, 96)], fill=(200, 60, 50))
    d.ellipse([265, 61, 275, 71], fill=(255, 255, 255))
    d.rounded_rectangle([292, 100, 470, 150], 6, fill=(255, 255, 255), outline=(200, 60, 50))
    d.text((304, 106), "会場 ホテル〇〇 3階", font=font("ipa", 14), fill=(60, 60, 60))
    d.text((304, 128), "Venue: Hotel, 3rd floor", font=font("DejaVuSans", 11), fill=(110, 110, 110))
    d.text((24, 12), "駅 Station", font=font("ipa", 12), fill=(90, 90, 90))
    p.picture("inv-map.png", map_)

    body = f'''<body style="margin:0;padding:0;">
{p.bgcolor("背景色", "Background colour", "#1B2A41", TABLE)}
<tr><td align="center" style="padding:32px 8px;">
<table width="600" {TABLE} style="{BODY_FONT}">
<tr>{p.back("便箋の背景", "Paper background", "td", "inv-paper.jpg", "#FBF7EE", 'width="600" align="center" style="padding:32px 40px;"')}
{p.image("タイトル画像", "Title picture", "inv-title.png", "Invitation")}
<table width="520" {TABLE}>
<tr><td align="center" style="padding:24px 0 8px 0;font-size:15px;line-height:2;color:#3A3A3A;">
{p.string("ご招待のことば", "Invitation", "<b>[[Name]] 様</b><br><br>日頃のご厚情に感謝し、ささやかながら感謝の集いを催します。<br>ご多用中とは存じますが、ぜひご出席くださいますよう<br>ご案内申し上げます。<br><br><i>We would be delighted to welcome you.</i>")}
</td></tr>
<tr><td align="center" style="padding:16px 0;font-size:14px;line-height:2;color:#3A3A3A;">
{p.string("開催概要", "Event details", '<FONT COLOR="#B0893E"><B>日時</B></FONT>　2026年10月16日（金）18:30～20:30<BR><FONT COLOR="#B0893E"><B>会場</B></FONT>　ホテル〇〇 3階 宴会場<BR><FONT COLOR="#B0893E"><B>会費</B></FONT>　無料（お車でのご来場はご遠慮ください）', upper=True)}
</td></tr>
<tr><td align="center" style="padding:8px 0 16px 0;">
{p.image("会場の地図", "Map", "inv-map.png", "Map")}
</td></tr>
<tr><td align="center" style="padding:8px 0 0 0;font-size:14px;line-height:1.9;color:#3A3A3A;">
{p.string("ご返信のお願い", "Reply", 'お手数ですが、10月2日までにご出欠をお知らせください。<br><a href="mailto:event@example.jp?subject=RSVP">ご出欠のご返信はこちら</a><br><font size="2" color="#8A8A8A">株式会社〇〇 総務部（Your Company Name）</font>')}
</td></tr>
</table>
</td></tr>
</table>
</td></tr>
</table>
</body>'''
    p.write("ご招待状", body)


def summer_greeting():
    p = new_template("Seasonal", "Summer Greeting")
    pic = gradient(600, 280, (120, 200, 236), (220, 244, 250))
    soft_circle(pic, (470, 70), 46, (255, 246, 190), 6)
    soft_circle(pic, (470, 70), 34, (255, 214, 90), 2)
    d = ImageDraw.Draw(pic)
    for i in range(12):
        a = i * math.pi / 6
        d.line([470 + 50 * math.cos(a), 70 + 50 * math.sin(a), 470 + 64 * math.cos(a), 70 + 64 * math.sin(a)],
               fill=(255, 214, 90), width=3)
    sea_top = 190
    for y in range(sea_top, 280):
        d.line([0, y, 600, y], fill=lerp((40, 140, 190), (20, 90, 150), (y - sea_top) / 90))
    for row in range(5):
        y = sea_top + 10 + row * 17
        pts = [(x, y + 4 * math.sin(x / 18 + row)) for x in range(0, 601, 6)]
        d.line(pts, fill=(210, 240, 250), width=2)
    # a wind chime on the left
    d.line([56, 0, 56, 30], fill=(90, 90, 90), width=1)
    d.chord([30, 26, 82, 78], 180, 360, fill=(230, 248, 255), outline=(120, 170, 200))
    d.line([56, 52, 56, 96], fill=(90, 90, 90), width=1)
    d.rectangle([48, 96, 64, 126], fill=(240, 120, 110))
    text_centre(d, (300, 110), "暑中お見舞い申し上げます", font("ipa", 32), (22, 70, 120))
    text_centre(d, (300, 152), "Summer Greetings", font("DejaVuSerif-Italic", 22), (22, 70, 120))
    p.picture("summer.jpg", pic)

    wave = Image.new("RGB", (60, 64), (46, 134, 171))
    d = ImageDraw.Draw(wave)
    for y0 in (14, 38):
        pts = [(x, y0 + 5 * math.sin(2 * math.pi * x / 60)) for x in range(0, 61, 2)]
        d.line(pts, fill=(86, 166, 198), width=3)
    p.picture("summer-wave.png", wave)

    body = f'''<body style="margin:0;padding:0;">
{p.bgcolor("背景色", "Background colour", "#DFF3F7", TABLE.upper(), upper=True)}
<tr><td align="center" style="padding:24px 8px;">
<table width="600" {TABLE} bgcolor="#FFFFFF" style="{BODY_FONT}">
<tr><td>{p.image("季節の絵", "Seasonal picture", "summer.jpg", "Summer Greetings")}</td></tr>
<tr><td style="padding:28px 40px;font-size:15px;line-height:2;color:#2F3B45;">
{p.string("季節のごあいさつ", "Greeting", "[[Name]] 様<br><br>暑さ厳しき折、いかがお過ごしでしょうか。<br>平素のご愛顧に心より御礼申し上げます。<br>皆さまのご健康を<b>お祈り申し上げます</b>。")}
</td></tr>
<tr>{p.back("帯の背景", "Band background", "td", "summer-wave.png", "#2E86AB", 'width="600" height="64" align="center" style="padding:0 24px;"')}
{p.string("帯の文字", "Band text", '<font size="3" color="#FFFFFF"><b>夏季休業のお知らせ</b></font><font size="3" color="#FFFFFF">　8月13日（木）～8月16日（日）</font>')}
</td></tr>
<tr><td align="right" style="padding:24px 40px 32px 40px;font-size:14px;line-height:1.8;color:#2F3B45;">
{p.string("差出人", "Sender", '盛夏<br><b>株式会社〇〇</b><br><font size="2" color="#6B7C88">Your Company Name</font>')}
</td></tr>
</table>
</td></tr>
</table>
</body>'''
    p.write("暑中お見舞い", body)


def new_year_greeting():
    p = new_template("Seasonal", "New Year Greeting")
    tile = Image.new("RGB", (48, 24), (246, 239, 227))
    d = ImageDraw.Draw(tile)
    # seigaiha: rows of concentric half circles, offset by half a tile
    for cx, cy in [(0, 24), (24, 24), (48, 24), (12, 12), (36, 12), (-12, 12), (60, 12), (0, 0), (24, 0), (48, 0)]:
        for r, col in [(12, (232, 220, 200)), (9, (246, 239, 227)), (6, (232, 220, 200)), (3, (246, 239, 227))]:
            d.pieslice([cx - r, cy - r, cx + r, cy + r], 180, 360, fill=col)
    p.picture("ny-pattern.png", tile)

    pic = gradient(552, 260, (250, 226, 196), (255, 246, 232))
    soft_circle(pic, (276, 190), 70, (255, 200, 160), 20)
    soft_circle(pic, (276, 190), 52, (214, 48, 40), 1)
    d = ImageDraw.Draw(pic)
    d.polygon([(0, 260), (0, 200), (130, 140), (210, 190), (276, 160), (380, 200), (470, 150), (552, 190),
               (552, 260)], fill=(120, 40, 40))
    d.polygon([(0, 260), (0, 230), (160, 190), (300, 230), (450, 200), (552, 225), (552, 260)], fill=(92, 28, 30))
    for cx, cy in [(90, 60), (450, 80), (150, 100)]:
        for k in range(3):
            d.rounded_rectangle([cx - 50 + k * 12, cy + k * 10, cx + 40 + k * 12, cy + 6 + k * 10], 3,
                                fill=(212, 170, 80))
    text_centre(d, (276, 52), "謹賀新年", font("ipa", 44), (122, 31, 31), spacing=10)
    text_centre(d, (276, 96), "Happy New Year", font("DejaVuSerif-Italic", 22), (150, 110, 50))
    p.picture("ny-sunrise.jpg", pic)

    body = f'''<body style="margin:0;padding:0;">
{p.bgcolor("背景色", "Background colour", "#7A1F1F", TABLE)}
<tr><td align="center" style="padding:24px 8px;">
<table width="600" {TABLE} style="{BODY_FONT}">
<tr>{p.back("和柄の背景", "Pattern background", "td", "ny-pattern.png", "#F6EFE3", 'WIDTH="600" ALIGN="center" STYLE="padding:24px;"', upper=True)}
{p.image("年賀の絵", "New Year picture", "ny-sunrise.jpg", "Happy New Year", upper=True)}
<table width="552" {TABLE} bgcolor="#FFFFFF">
<tr><td style="padding:28px 36px 8px 36px;font-size:15px;line-height:2;color:#3A2A2A;">
{p.string("新年のごあいさつ", "Greeting", '[[Name]] 様<BR><BR>新年あけましておめでとうございます。<BR>旧年中は格別のお引き立てを賜り、<B>誠にありがとうございました</B>。<BR>本年も変わらぬご愛顧のほど、よろしくお願い申し上げます。', upper=True)}
</td></tr>
<tr><td style="padding:8px 36px 16px 36px;font-size:14px;line-height:1.8;color:#7A1F1F;">
{p.string("英語のごあいさつ", "Greeting in English", '<font face="Georgia" color="#7A1F1F"><i>Wishing you health and happiness in the new year.</i></font>')}
</td></tr>
<tr><td align="right" style="padding:8px 36px 28px 36px;font-size:14px;line-height:1.8;color:#3A2A2A;">
{p.string("差出人", "Sender", '元旦<br><b>株式会社〇〇</b><br><font size="2" color="#8A7A6A">Your Company Name</font>')}
</td></tr>
</table>
</td></tr>
</table>
</td></tr>
</table>
</body>'''
    p.write("謹賀新年", body)


def main():
    if os.path.isdir(ROOT):
        shutil.rmtree(ROOT)
    newsletter()
    product_notice()
    invitation()
    summer_greeting()
    new_year_greeting()


if __name__ == "__main__":
    main()
