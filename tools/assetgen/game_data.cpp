// The two data files of the archive: the chemical elements and the celestial catalogue.
#include "assetgen.h"

#include <QUuid>

namespace gen {

namespace {

// One row of the periodic table. The measured values are kept as text and written to the file
// exactly as typed, so no floating-point conversion can change their digits: "6.94" comes out as
// 6.94.
struct Element {
    // Symbol and name are put between JSON quotes without any escaping, so a quote or a backslash
    // would have to be typed here already escaped.
    const char* symbol;
    const char* name;
    int number;
    // A non-empty text goes into the file unquoted, so it has to be a valid JSON number such as 98
    // or 1.008, without a unit, brackets or a plus sign. The same holds for the two temperatures.
    const char* mass;     // relative atomic mass; "" where none is known
    const char* melting;  // degrees Celsius; "" where none is known
    const char* boiling;  // degrees Celsius; "" where none is known
    bool radioactive;
};

// Standard reference values. For the heaviest elements no melting or boiling point has been
// measured, and for the last few no atomic mass is given: those stay empty strings, which the
// game reads as 0.
const Element Elements[] = {
    {"H", "Hydrogen", 1, "1.008", "-259.16", "-252.879", false},
    {"He", "Helium", 2, "4.0026", "-272.2", "-268.928", false},
    {"Li", "Lithium", 3, "6.94", "180.5", "1330", false},
    {"Be", "Beryllium", 4, "9.0122", "1287", "2469", false},
    {"B", "Boron", 5, "10.81", "2076", "3927", false},
    {"C", "Carbon", 6, "12.011", "3550", "4027", false},
    {"N", "Nitrogen", 7, "14.007", "-210", "-195.795", false},
    {"O", "Oxygen", 8, "15.999", "-218.79", "-182.962", false},
    {"F", "Fluorine", 9, "18.998", "-219.67", "-188.11", false},
    {"Ne", "Neon", 10, "20.18", "-248.59", "-246.046", false},
    {"Na", "Sodium", 11, "22.99", "97.79", "882.94", false},
    {"Mg", "Magnesium", 12, "24.305", "650", "1090", false},
    {"Al", "Aluminium", 13, "26.982", "660.32", "2470", false},
    {"Si", "Silicon", 14, "28.085", "1414", "3265", false},
    {"P", "Phosphorus", 15, "30.974", "44.15", "280.5", false},
    {"S", "Sulfur", 16, "32.06", "115.21", "444.6", false},
    {"Cl", "Chlorine", 17, "35.45", "-101.5", "-34.04", false},
    {"Ar", "Argon", 18, "39.948", "-189.34", "-185.848", false},
    {"K", "Potassium", 19, "39.098", "63.5", "759", false},
    {"Ca", "Calcium", 20, "40.078", "842", "1484", false},
    {"Sc", "Scandium", 21, "44.956", "1541", "2836", false},
    {"Ti", "Titanium", 22, "47.867", "1668", "3287", false},
    {"V", "Vanadium", 23, "50.942", "1910", "3407", false},
    {"Cr", "Chromium", 24, "51.996", "1907", "2671", false},
    {"Mn", "Manganese", 25, "54.938", "1246", "2061", false},
    {"Fe", "Iron", 26, "55.845", "1538", "2862", false},
    {"Co", "Cobalt", 27, "58.933", "1495", "2927", false},
    {"Ni", "Nickel", 28, "58.693", "1455", "2913", false},
    {"Cu", "Copper", 29, "63.546", "1084.62", "2562", false},
    {"Zn", "Zinc", 30, "65.38", "419.53", "907", false},
    {"Ga", "Gallium", 31, "69.723", "29.76", "2400", false},
    {"Ge", "Germanium", 32, "72.63", "938.25", "2833", false},
    {"As", "Arsenic", 33, "74.922", "817", "614", false},
    {"Se", "Selenium", 34, "78.971", "221", "685", false},
    {"Br", "Bromine", 35, "79.904", "-7.2", "58.8", false},
    {"Kr", "Krypton", 36, "83.798", "-157.37", "-153.415", false},
    {"Rb", "Rubidium", 37, "85.468", "39.3", "688", false},
    {"Sr", "Strontium", 38, "87.62", "777", "1377", false},
    {"Y", "Yttrium", 39, "88.906", "1526", "3336", false},
    {"Zr", "Zirconium", 40, "91.224", "1855", "4377", false},
    {"Nb", "Niobium", 41, "92.906", "2477", "4744", false},
    {"Mo", "Molybdenum", 42, "95.95", "2623", "4639", false},
    {"Tc", "Technetium", 43, "98", "2157", "4265", true},
    {"Ru", "Ruthenium", 44, "101.07", "2334", "4150", false},
    {"Rh", "Rhodium", 45, "102.91", "1964", "3695", false},
    {"Pd", "Palladium", 46, "106.42", "1554.9", "2963", false},
    {"Ag", "Silver", 47, "107.87", "961.78", "2162", false},
    {"Cd", "Cadmium", 48, "112.41", "321.07", "767", false},
    {"In", "Indium", 49, "114.82", "156.6", "2072", false},
    {"Sn", "Tin", 50, "118.71", "231.93", "2602", false},
    {"Sb", "Antimony", 51, "121.76", "630.63", "1587", false},
    {"Te", "Tellurium", 52, "127.6", "449.51", "988", false},
    {"I", "Iodine", 53, "126.9", "113.7", "184.3", false},
    {"Xe", "Xenon", 54, "131.29", "-111.75", "-108.099", false},
    {"Cs", "Caesium", 55, "132.91", "28.5", "671", false},
    {"Ba", "Barium", 56, "137.33", "727", "1845", false},
    {"La", "Lanthanum", 57, "138.91", "920", "3464", false},
    {"Ce", "Cerium", 58, "140.12", "795", "3443", false},
    {"Pr", "Praseodymium", 59, "140.91", "935", "3130", false},
    {"Nd", "Neodymium", 60, "144.24", "1024", "3074", false},
    {"Pm", "Promethium", 61, "145", "1042", "3000", true},
    {"Sm", "Samarium", 62, "150.36", "1072", "1900", false},
    {"Eu", "Europium", 63, "151.96", "826", "1529", false},
    {"Gd", "Gadolinium", 64, "157.25", "1312", "3273", false},
    {"Tb", "Terbium", 65, "158.93", "1356", "3123", false},
    {"Dy", "Dysprosium", 66, "162.5", "1407", "2562", false},
    {"Ho", "Holmium", 67, "164.93", "1461", "2600", false},
    {"Er", "Erbium", 68, "167.26", "1529", "2868", false},
    {"Tm", "Thulium", 69, "168.93", "1545", "1950", false},
    {"Yb", "Ytterbium", 70, "173.05", "824", "1196", false},
    {"Lu", "Lutetium", 71, "174.97", "1652", "3402", false},
    {"Hf", "Hafnium", 72, "178.49", "2233", "4603", false},
    {"Ta", "Tantalum", 73, "180.95", "3017", "5458", false},
    {"W", "Tungsten", 74, "183.84", "3422", "5930", false},
    {"Re", "Rhenium", 75, "186.21", "3186", "5596", false},
    {"Os", "Osmium", 76, "190.23", "3033", "5012", false},
    {"Ir", "Iridium", 77, "192.22", "2446", "4130", false},
    {"Pt", "Platinum", 78, "195.08", "1768.3", "3825", false},
    {"Au", "Gold", 79, "196.97", "1064.18", "2970", false},
    {"Hg", "Mercury", 80, "200.59", "-38.83", "356.73", false},
    {"Tl", "Thallium", 81, "204.38", "304", "1473", false},
    {"Pb", "Lead", 82, "207.2", "327.46", "1749", false},
    {"Bi", "Bismuth", 83, "208.98", "271.4", "1564", false},
    {"Po", "Polonium", 84, "209", "254", "962", true},
    {"At", "Astatine", 85, "210", "302", "337", true},
    {"Rn", "Radon", 86, "222", "-71", "-61.7", true},
    {"Fr", "Francium", 87, "223", "27", "677", true},
    {"Ra", "Radium", 88, "226", "700", "1737", true},
    {"Ac", "Actinium", 89, "227", "1050", "3200", true},
    {"Th", "Thorium", 90, "232.04", "1750", "4788", true},
    {"Pa", "Protactinium", 91, "231.04", "1568", "4000", true},
    {"U", "Uranium", 92, "238.03", "1132.2", "4131", true},
    {"Np", "Neptunium", 93, "237", "639", "4174", true},
    {"Pu", "Plutonium", 94, "244", "639.4", "3228", true},
    {"Am", "Americium", 95, "243", "1176", "2011", true},
    {"Cm", "Curium", 96, "247", "1340", "", true},
    {"Bk", "Berkelium", 97, "247", "986", "", true},
    {"Cf", "Californium", 98, "251", "900", "", true},
    {"Es", "Einsteinium", 99, "252", "860", "", true},
    {"Fm", "Fermium", 100, "257", "", "", true},
    {"Md", "Mendelevium", 101, "258", "", "", true},
    {"No", "Nobelium", 102, "259", "", "", true},
    {"Lr", "Lawrencium", 103, "262", "", "", true},
    {"Rf", "Rutherfordium", 104, "267", "", "", true},
    {"Db", "Dubnium", 105, "268", "", "", true},
    {"Sg", "Seaborgium", 106, "269", "", "", true},
    {"Bh", "Bohrium", 107, "270", "", "", true},
    {"Hs", "Hassium", 108, "269", "", "", true},
    {"Mt", "Meitnerium", 109, "278", "", "", true},
    {"Ds", "Darmstadtium", 110, "281", "", "", true},
    {"Rg", "Roentgenium", 111, "282", "", "", true},
    {"Cn", "Copernicium", 112, "285", "", "", true},
    {"Uut", "Ununtrium", 113, "", "", "", true},
    {"Fl", "Flerovium", 114, "", "", "", true},
    {"Uup", "Ununpentium", 115, "", "", "", true},
    {"Lv", "Livermorium", 116, "", "", "", true},
    {"Uus", "Ununseptium", 117, "", "", "", true},
    {"Uuo", "Ununoctium", 118, "", "", "", true},
};

// Gives the JSON token for a measured value: the text itself as a bare number, or a pair of quotes
// when it is empty. "1.008" gives 1.008, while the missing mass of element 113 gives "", so these
// fields hold either a number or a string.
QByteArray Number_or_empty(const char* v)
{
    // The first character decides; for an empty text it is the terminating zero. A null pointer
    // would be dereferenced here, so an unknown value has to be "" and not nullptr.
    return *v ? QByteArray(v) : QByteArray("\"\"");
}

// One body of the catalogue. There are only two levels: a moon is a plain name and cannot carry
// moons of its own.
struct Body {
    // The same text, escapes and all, is part of the key for the identifiers, so respelling a name
    // changes the body's identifier and those of its moons.
    const char* name; // as written in the file, JSON escapes included
    // Moons are written in this order; an empty list becomes an empty JSON array.
    std::vector<const char*> moons;
};

const std::vector<Body>& Catalogue()
{
    // Built on the first call and reused until the program ends, so references into it stay valid.
    // In an escaped name the doubled backslash is C++ spelling for a single one, so the file
    // receives a JSON escape and not the character itself.
    static const std::vector<Body> bodies = {
        {"Sun", {}},
        {"Mercury", {}},
        {"Venus", {}},
        {"Terra", {"Luna"}},
        {"Mars", {"Deimos", "Phobos"}},
        {"Asteroids", {"Ceres", "Pallas", "Vesta", "Hygiea"}},
        {"Jupiter", {"Io", "Europa", "Ganymede", "Callisto"}},
        {"Saturn", {"Mimas", "Enceladus", "Tethys", "Rhea", "Titan", "Hyperion", "Iapetus", "Phoebe"}},
        {"Uranus", {"Miranda", "Ariel", "Umbriel", "Titania", "Oberon"}},
        {"Neptune", {"Proteus", "Triton", "Nereid"}},
        {"Pluto", {"Charon", "Orcus", "Vanth"}},
        // The okina of Hi'iaka is kept as the escapes the catalogue has always carried.
        {"Haumea", {"Namaka", "Hi\\u00CA\\u00BBiaka"}},
        {"Makemake", {}},
        {"Quaoar", {"Weywot"}},
        {"Salacia", {}},
        {"Varuna", {}},
        {"Eris", {"Dysnomia"}},
        {"Gonggong", {"Xiangliu"}},
    };
    return bodies;
}

// Stable identifiers: name-based UUIDs, so a re-run writes the same file.
QByteArray Ident_for(const QByteArray& key, bool upper)
{
    // The fixed namespace that goes into each identifier. Changing one digit of it would give
    // every body and moon a new identifier.
    static const QUuid ns(QStringLiteral("{5f1d6c2e-8a43-4b7e-9d1a-3c2b7e4f6a10}"));
    // Version 5 hashes the namespace and the key with SHA-1, so equal keys give equal identifiers
    // and neither random numbers nor the clock are involved. Without braces the text has 36
    // characters, hyphens included.
    QByteArray text = QUuid::createUuidV5(ns, key).toByteArray(QUuid::WithoutBraces);
    // Only the hex letters differ between the two cases; the identifier's value is the same, but
    // the bytes of the file are not.
    return upper ? text.toUpper() : text.toLower();
}

} // namespace

QByteArray Periodic_table_json()
{
    // Line ends are spelled out as \r\n, so the bytes are the same on every platform as long as
    // the file is written in binary mode, as main.cpp does. Unlike the catalogue, this file starts
    // without a byte order mark.
    QByteArray out = "[\r\n";
    const int count = int(std::size(Elements));
    for (int i = 0; i < count; ++i) {
        const Element& e = Elements[i];
        out += "  {\"Symbol\": \"" + QByteArray(e.symbol) + "\", \"Name\": \"" + QByteArray(e.name) +
               "\", \"AtomicNumber\": " + QByteArray::number(e.number) + ", \"AtomicMass\": " +
               Number_or_empty(e.mass) + ", \"MeltingPoint\": " + Number_or_empty(e.melting) +
               ", \"BoilingPoint\": " + Number_or_empty(e.boiling) + ", \"Radioactive\": " +
               (e.radioactive ? "true" : "false") + "}";
        // JSON allows no comma after the last entry: with 118 rows, i = 116 still gets one and i =
        // 117 gets only the line end.
        out += i + 1 < count ? ",\r\n" : "\r\n";
    }
    out += "]\r\n";
    return out;
}

// Builds the catalogue as one object whose listHelper array holds the bodies in catalogue order.
// The layout is written by hand, so a change of indentation alters the file even where the data
// stays the same.
QByteArray Solar_system_json()
{
    // The first three bytes are the UTF-8 byte order mark. The escape \xBF ends at the brace
    // because that is no hex digit; a digit or a letter from A to F right after it would be read
    // as part of the escape.
    QByteArray out = "\xEF\xBB\xBF{\r\n  \"ownsObjects\": true,\r\n  \"listHelper\": [\r\n";
    const auto& bodies = Catalogue();
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        // The prefixes body/ and moon/ keep the two kinds of key apart, so a body and a moon of
        // the same name would still get different identifiers. The Sun's key is body/Sun.
        out += "    {\r\n      \"iD\": \"" + Ident_for(QByteArray("body/") + b.name, true) + "\",\r\n";
        out += "      \"name\": \"" + QByteArray(b.name) + "\",\r\n";
        if (b.moons.empty()) {
            out += "      \"moons\": []\r\n";
        } else {
            out += "      \"moons\": [\r\n";
            for (size_t m = 0; m < b.moons.size(); ++m) {
                // A moon's key holds its body's name as well, as in moon/Terra/Luna, so moving a
                // moon to another body changes its identifier, and equal names under two bodies do
                // not clash.
                out += "        {\r\n          \"iD\": \"" +
                       Ident_for(QByteArray("moon/") + b.name + "/" + b.moons[m], false) + "\",\r\n";
                out += "          \"name\": \"" + QByteArray(b.moons[m]) + "\",\r\n";
                // A moon has the same three fields as a body. The line end is left off here so
                // that the separator can follow the brace directly.
                out += "          \"moons\": []\r\n        }";
                out += m + 1 < b.moons.size() ? ",\r\n" : "\r\n";
            }
            out += "      ]\r\n";
        }
        out += i + 1 < bodies.size() ? "    },\r\n" : "    }\r\n";
    }
    out += "  ]\r\n}\r\n";
    return out;
}

} // namespace gen
