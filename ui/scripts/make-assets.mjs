// Makes the static files of the front end: the maker symbol, the application icon, the five product
// artworks (drawn with ImageMagick) and the five font files (taken from the installed font packages).
//
// node scripts/make-assets.mjs [--out DIR] [--window-icon FILE] [--icons DIR]
//   --out          folder that Vite copies into the build (default: public); files land in DIR/assets
//   --window-icon  also write the 32 x 32 RGBA pixels of the icon (4,096 bytes) to FILE
//   --icons        also write the application's icon files (PNG sizes and .ico) into DIR
// Outputs are made again only when this script or the lockfile changed since the last run into the
// same folder.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync, copyFileSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(here, "..");

function option(name) {
  const at = process.argv.indexOf(name);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

const outRoot = resolve(option("--out") ?? join(uiRoot, "public"));
const assets = join(outRoot, "assets");
const fonts = join(assets, "fonts");
const windowIcon = option("--window-icon");
const iconsDir = option("--icons");

function magick(...args) {
  execFileSync("convert", args.flat(), { stdio: ["ignore", "inherit", "inherit"] });
}

// The maker symbol: a long blade rising to the top right corner, widest in its upper half, and a
// short tapered stroke under its lower end.
const bladePath = "M40 150 C78 96 128 46 199 0 C186 52 142 112 58 163 Z";
const strokePath = "M2 194 C14 178 31 166 54 160 C42 173 25 185 2 194 Z";
const symbolSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" width="199" height="194" viewBox="0 0 199 194">' +
  `<path fill="#fff" d="${bladePath}"/><path fill="#fff" d="${strokePath}"/></svg>\n`;

function makeSymbol() {
  writeFileSync(join(assets, "velsa-symbol.svg"), symbolSvg);
}

// The application icon: the symbol in white on a rounded tile of dark rippled water, transparent
// outside the tile (pixels 96 to 924).
function makeIcon(target) {
  const tile = 828;
  magick(
    "-size", `${tile}x${tile}`, "xc:#0a1f3d",
    "-channel", "R", "-fx", "0.04+0.06*(0.5+0.5*sin(i/9+3*sin(j/47)))", "+channel",
    "-channel", "G", "-fx", "0.12+0.14*(0.5+0.5*sin(i/9+3*sin(j/47)))*(0.4+0.6*j/h)", "+channel",
    "-channel", "B", "-fx", "0.24+0.28*(0.5+0.5*sin(i/9+3*sin(j/47)))*(0.4+0.6*j/h)", "+channel",
    "-blur", "0x1.2",
    "(", "-size", `${tile}x${tile}`, "xc:none", "-fill", "white", "-draw",
    `roundrectangle 0,0 ${tile - 1},${tile - 1} 185,185`, ")",
    "-compose", "DstIn", "-composite",
    "(", "-background", "none", "-size", "199x194", "xc:none", "-fill", "white",
    "-draw", `path '${bladePath}'`, "-draw", `path '${strokePath}'`, "-resize", "470x459", ")",
    "-gravity", "center", "-compose", "Over", "-composite",
    "-gravity", "northwest", "-background", "none", "-extent", "1024x1024-96-96",
    "-set", "colorspace", "sRGB", "-strip", `PNG32:${target}`,
  );
}

function makeTalvek(target) {
  // Composed small and scaled up, so the haze stays smooth.
  magick(
    "-size", "750x750", "xc:#0b0b0d",
    "-fill", "#5a1a18", "-draw", "ellipse 140,620 420,90 -40,320",
    "-fill", "#3b3b38", "-draw", "ellipse 400,380 380,60 -40,320",
    "-fill", "#3d4220", "-draw", "ellipse 620,140 360,80 -40,320",
    "-blur", "0x60",
    "-fill", "#070708", "-stroke", "#1d1d20", "-strokewidth", "3",
    "-draw", "polygon 375,135 615,375 375,615 135,375",
    "(", "-size", "750x750", "xc:none", "-fill", "white", "-draw", "polygon 375,270 480,375 375,480 270,375",
    "-blur", "0x18", ")", "-compose", "Screen", "-composite",
    "-fill", "white", "-stroke", "none", "-draw", "polygon 375,292 458,375 375,458 292,375",
    "-resize", "3000x3000",
    // Grain in 3 x 3 pixel cells keeps the file to a few megabytes.
    "(", "-size", "1000x1000", "xc:gray50", "-attenuate", "0.35", "+noise", "Gaussian", "-colorspace", "gray",
    "-filter", "point", "-resize", "3000x3000", ")", "-compose", "SoftLight", "-composite",
    "-set", "colorspace", "sRGB", "-intent", "Perceptual", `PNG24:${target}`,
  );
}

function makeVirdona(target) {
  magick(
    // The leaves are tinted from a grey plasma; back in sRGB first, or the whole artwork stays grey.
    "-size", "768x768", "plasma:", "-colorspace", "gray", "-blur", "0x5", "-colorspace", "sRGB",
    "+level-colors", "#050e07,#2f5a2c",
    "-fill", "#0a1a0e", "-draw", "ellipse 200,600 260,90 20,200",
    "-fill", "#163019", "-draw", "ellipse 600,180 240,80 200,380",
    "-blur", "0x3", "-modulate", "70",
    "-fill", "none", "-stroke", "#cfe8c8", "-strokewidth", "26", "-draw",
    "path 'M150 520 C220 260 420 200 470 330 C520 460 330 520 330 420 C330 300 560 230 640 250'",
    "-strokewidth", "10", "-draw", "path 'M210 600 C330 560 470 590 600 520'",
    "-type", "TrueColor", "-interlace", "none", "-quality", "88", "-sampling-factor", "2x2", `JPEG:${target}`,
  );
}

function makePomenta(target) {
  const flame = (x, color) => [
    "(", "-size", "768x768", "xc:none", "-fill", color,
    "-draw", `path 'M${x} 600 C${x - 90} 500 ${x - 40} 360 ${x + 10} 200 C${x + 40} 330 ${x + 90} 470 ${x} 600 Z'`,
    "-blur", "0x4", ")", "-compose", "Over", "-composite",
  ];
  magick(
    "-size", "768x768", "xc:#0c1230",
    flame(250, "#a9c8f0"), flame(384, "#8a6cc8"), flame(518, "#b45a32"),
    "-set", "colorspace", "sRGB", `PNG24:${target}`,
  );
}

function makeGendal(target) {
  magick(
    "-size", "1024x1024", "xc:#060607",
    "-fill", "#2a2b2e", "-draw", "polygon 180,220 470,300 470,724 180,804",
    "-fill", "#26272a", "-draw", "polygon 844,220 554,300 554,724 844,804",
    "(", "-size", "6x600", "gradient:#ff3b2f-#ffffff", "(", "-size", "6x300", "gradient:#ffffff-#19c2b0", ")",
    "-append", "-resize", "6x600!", "(", "+clone", "-blur", "0x6", ")", "-compose", "Screen", "-composite", ")",
    "-gravity", "center", "-compose", "Screen", "-composite",
    "-interlace", "none", "-quality", "85", `JPEG:${target}`,
  );
}

function makeRuspo(target) {
  const stripes = [];
  for (let y = 240; y < 1020; y += 46) stripes.push("-draw", `rectangle 240,${y} 1014,${y + 26}`);
  magick(
    "-size", "1254x1254", "xc:black",
    "(", "-size", "1254x1254", "xc:none", "-fill", "#efe4c8", ...stripes,
    "-fill", "#ff8a2a", "-draw", "rectangle 240,610 1014,640",
    "(", "-size", "1254x1254", "xc:none", "-fill", "white", "-draw", "circle 627,627 627,240", ")",
    "-compose", "DstIn", "-composite",
    "-fill", "black", "-draw", "polygon 760,900 820,840 900,900 840,960",
    "-draw", "polygon 880,760 930,720 990,780 930,820", "-draw", "polygon 700,1000 760,960 800,1010",
    ")", "-compose", "Over", "-composite",
    "(", "-size", "1254x1254", "xc:none", "-fill", "#ff8a2a", "-draw", "rectangle 250,612 1004,638", "-blur", "0x14", ")",
    "-compose", "Screen", "-composite",
    "-set", "colorspace", "sRGB", `PNG24:${target}`,
  );
}

// A WOFF 1.0 file holds the tables of an OpenType font, each compressed with zlib; unpacking them
// gives the font file itself.
function woffToSfnt(woff) {
  if (woff.toString("latin1", 0, 4) !== "wOFF") throw new Error("not a WOFF 1.0 file");
  const flavor = woff.readUInt32BE(4);
  const count = woff.readUInt16BE(12);
  const tables = [];
  for (let i = 0; i < count; i++) {
    const at = 44 + i * 20;
    const tag = woff.toString("latin1", at, at + 4);
    const offset = woff.readUInt32BE(at + 4);
    const compLength = woff.readUInt32BE(at + 8);
    const origLength = woff.readUInt32BE(at + 12);
    const checksum = woff.readUInt32BE(at + 16);
    const raw = woff.subarray(offset, offset + compLength);
    const data = compLength < origLength ? inflateSync(raw) : Buffer.from(raw);
    tables.push({ tag, checksum, data });
  }
  let power = 1;
  while (power * 2 <= count) power *= 2;
  const header = Buffer.alloc(12 + 16 * count);
  header.writeUInt32BE(flavor, 0);
  header.writeUInt16BE(count, 4);
  header.writeUInt16BE(power * 16, 6);
  header.writeUInt16BE(Math.log2(power), 8);
  header.writeUInt16BE(count * 16 - power * 16, 10);
  const parts = [header];
  let offset = header.length;
  tables.forEach((table, i) => {
    const at = 12 + i * 16;
    header.write(table.tag, at, "latin1");
    header.writeUInt32BE(table.checksum, at + 4);
    header.writeUInt32BE(offset, at + 8);
    header.writeUInt32BE(table.data.length, at + 12);
    const padded = Buffer.alloc((table.data.length + 3) & ~3);
    table.data.copy(padded);
    parts.push(padded);
    offset += padded.length;
  });
  return Buffer.concat(parts);
}

function makeFonts() {
  const modules = join(uiRoot, "node_modules");
  const copies = [
    ["@expo-google-fonts/plus-jakarta-sans/400Regular/PlusJakartaSans_400Regular.ttf", "plus-jakarta-sans-regular.ttf"],
    ["@expo-google-fonts/plus-jakarta-sans/500Medium/PlusJakartaSans_500Medium.ttf", "plus-jakarta-sans-medium.ttf"],
    ["@expo-google-fonts/playfair-display/700Bold/PlayfairDisplay_700Bold.ttf", "basteleur-bold.otf"],
    ["@expo-google-fonts/climate-crisis/400Regular/ClimateCrisis_400Regular.ttf", "climate-crisis-2030.otf"],
  ];
  for (const [from, to] of copies) {
    const source = join(modules, from);
    if (!existsSync(source)) throw new Error(`missing ${source}: run npm ci in ui/`);
    copyFileSync(source, join(fonts, to));
  }
  const redaction = join(modules, "@fontsource/redaction-10/files/redaction-10-latin-400-normal.woff");
  writeFileSync(join(fonts, "redaction-50-regular.otf"), woffToSfnt(readFileSync(redaction)));
}

// The 32 x 32 RGBA pixels of the icon: decodes the PNG that ImageMagick wrote (8-bit RGBA, not interlaced).
function pngToRgba(png) {
  let at = 8;
  let width = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      if (data[8] !== 8 || data[9] !== 6 || data[12] !== 0) throw new Error("expected 8-bit RGBA without interlace");
    }
    if (type === "IDAT") idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * (raw.length / (stride + 1)));
  for (let y = 0; y * (stride + 1) < raw.length; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= 4 ? out[y * stride + x - 4] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      out[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return out;
}

const script = readFileSync(fileURLToPath(import.meta.url));
const stamp = join(outRoot, ".assets-stamp");
// The fonts come from the installed packages, so a changed lockfile makes everything again too.
const lockfile = join(uiRoot, "package-lock.json");
const fingerprint = createHash("sha256")
  .update(script)
  .update(existsSync(lockfile) ? readFileSync(lockfile) : "")
  .digest("hex");
const iconPng = join(assets, "velsa-icon.png");
if (!existsSync(stamp) || readFileSync(stamp, "utf8") !== fingerprint) {
  rmSync(assets, { recursive: true, force: true });
  mkdirSync(fonts, { recursive: true });
  makeSymbol();
  makeIcon(iconPng);
  makeTalvek(join(assets, "talvek-art.png"));
  makeVirdona(join(assets, "virdona-art.jpg"));
  makePomenta(join(assets, "pomenta-art.png"));
  makeGendal(join(assets, "gendal-art.png"));
  makeRuspo(join(assets, "ruspo-art.png"));
  makeFonts();
  writeFileSync(stamp, fingerprint);
}

if (windowIcon) {
  const small = execFileSync("convert", [iconPng, "-resize", "32x32", "-strip", "PNG32:-"]);
  const pixels = pngToRgba(small);
  if (pixels.length !== 4096) throw new Error(`window icon has ${pixels.length} bytes, expected 4096`);
  mkdirSync(dirname(resolve(windowIcon)), { recursive: true });
  writeFileSync(windowIcon, pixels);
}

if (iconsDir) {
  mkdirSync(iconsDir, { recursive: true });
  for (const [size, name] of [[32, "32x32.png"], [128, "128x128.png"], [256, "128x128@2x.png"]])
    magick(iconPng, "-resize", `${size}x${size}`, "-strip", `PNG32:${join(iconsDir, name)}`);
  magick(iconPng, "-define", "icon:auto-resize=32,16,24,48,64,256", join(iconsDir, "icon.ico"));
  // An .icns file is a list of typed entries; these four types hold PNG data of 128 to 1024 pixels.
  const entries = [["ic07", 128], ["ic08", 256], ["ic09", 512], ["ic10", 1024]].map(([type, size]) => {
    const png = execFileSync("convert", [iconPng, "-resize", `${size}x${size}`, "-strip", "PNG32:-"]);
    const header = Buffer.alloc(8);
    header.write(type, 0, "latin1");
    header.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([header, png]);
  });
  const body = Buffer.concat(entries);
  const head = Buffer.alloc(8);
  head.write("icns", 0, "latin1");
  head.writeUInt32BE(body.length + 8, 4);
  writeFileSync(join(iconsDir, "icon.icns"), Buffer.concat([head, body]));
}
