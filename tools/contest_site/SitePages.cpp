/*
 * Builds the bytes the contest site sends: a Windows-1251 page with the standings, the same page
 * in another layout, plain noise, and the HTTP answer around a body. The Russian text stands here
 * in UTF-8; Russian() converts it on first use and keeps it for the whole run, and Page() joins
 * those pieces with one AppendRow() per contestant. StandingsPage() and NoMarkersPage() differ
 * only in what they hand to Page(). HttpAnswer() can then wrap a body, compressed with Gzip() or
 * cut into chunks on request.
 */
#include "tools/contest_site/SitePages.h"

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "poller/PageParser.h"
#include "sample/ContestantName.h"

namespace {

// The page around the standings, written here in UTF-8 and converted once.
constexpr std::string_view kHead =
    R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Финал — Народное голосование «Открытая сцена»</title>
<meta name="description" content="Финал народного конкурса молодых исполнителей «Открытая сцена»: пять финалистов, текущие итоги голосования, правила и новости конкурса.">
<meta name="keywords" content="конкурс, голосование, финал, открытая сцена, финалисты, итоги, проценты">
<link rel="stylesheet" href="/css/main.css" type="text/css">
<style type="text/css">
body { margin: 0; padding: 0; background: #f4f1ea; font: 12px Tahoma, Verdana, Arial, sans-serif; color: #333; }
#top { background: #8c1c13; color: #fff; padding: 10px 20px; }
#top .logo a { color: #fff; font-size: 22px; text-decoration: none; font-weight: bold; }
#top .menu { margin: 8px 0 0 0; padding: 0; list-style: none; }
#top .menu li { display: inline; margin-right: 14px; }
#top .menu a { color: #ffd9a0; }
#content { width: 760px; margin: 0 auto; background: #fff; padding: 16px 20px; }
.intro h1 { font-size: 18px; color: #8c1c13; }
.news { border-top: 1px dotted #aaa; margin-top: 12px; padding-top: 8px; }
.news .date { color: #999; font-size: 11px; }
.winners-col { margin: 16px 0; border: 1px solid #e0c090; background: #fffaf0; padding: 10px; }
.standings td { padding: 4px 6px; vertical-align: bottom; }
.standings .name a { font-weight: bold; color: #333; }
.standings .city { color: #888; font-size: 11px; }
.contest-place { font-size: 16px; font-weight: bold; }
.orange { color: #e07000; }
.bar-box { height: 26px; width: 12px; position: relative; background: #f0e6d2; }
.bar { position: absolute; bottom: 0; width: 12px; background: #e07000; }
.button { background: #8c1c13; color: #fff; padding: 2px 8px; text-decoration: none; }
.rules li { margin-bottom: 4px; }
.comment { border-bottom: 1px solid #eee; padding: 6px 0; }
.comment .author { font-weight: bold; color: #8c1c13; }
#bottom { color: #999; font-size: 11px; text-align: center; padding: 12px; }
</style>
</head>
<body>
<div id="top">
<div class="logo"><a href="/">«Открытая сцена»</a> — народный конкурс молодых исполнителей</div>
<ul class="menu">
<li><a href="/">Главная</a></li>
<li><a href="/final">Финал</a></li>
<li><a href="/members">Участники</a></li>
<li><a href="/rules">Правила</a></li>
<li><a href="/news">Новости</a></li>
<li><a href="/forum">Форум</a></li>
<li><a href="/contacts">Контакты</a></li>
</ul>
</div>
<div id="content">
<div class="intro">
<h1>Финал конкурса: голосование продолжается!</h1>
<p>Дорогие друзья! Позади двенадцать недель отборочных туров, сотни заявок со всей страны и тысячи
ваших голосов. В финал вышли пятеро исполнителей, и теперь только вы решаете, кто из них станет
победителем «Открытой сцены» этого года. Голосование открыто круглосуточно до воскресенья, до
двадцати трёх часов по московскому времени.</p>
<p>Проголосовать можно один раз в сутки с одного адреса. Голоса, поданные с помощью программ
автоматического голосования, отсеиваются и не учитываются в итогах. Таблица ниже показывает долю
голосов каждого финалиста в процентах от общего числа принятых голосов; сумма долей всегда равна
ста процентам, доли округлены до десятой. Таблица обновляется примерно раз в минуту, так что не
удивляйтесь, если цифры меняются прямо у вас на глазах.</p>
<p>Победитель получит право записать собственный альбом в профессиональной студии, выступит на
большом летнем концерте в Москве и отправится в гастрольный тур по десяти городам. Все финалисты
получат памятные дипломы и подарки от наших партнёров.</p>
</div>
<div class="news">
<p class="date">Пятница, 18 апреля</p>
<p><b>Финалисты встретились с поклонниками.</b> Вчера в книжном клубе на Арбате прошла встреча
финалистов со зрителями. Больше всего вопросов досталось Kordaxi Volimir: гостей интересовало, как
ему удаётся петь вживую и одновременно играть на гитаре. Запись встречи появится в разделе
«Новости» в ближайшие дни.</p>
<p class="date">Среда, 16 апреля</p>
<p><b>Изменения в подсчёте голосов.</b> По просьбам зрителей мы обновили систему учёта голосов:
теперь повторный голос с того же адреса в течение суток не отклоняется молча, а сопровождается
сообщением. Ранее поданные голоса сохранены полностью.</p>
<p class="date">Понедельник, 14 апреля</p>
<p><b>Жюри огласило своё мнение.</b> Напоминаем, что мнение жюри в финале носит рекомендательный
характер: победителя определяют только зрители. Члены жюри отметили высокий уровень всех пяти
финалистов и пожелали им удачи.</p>
</div>
)";

constexpr std::string_view kBlockTitle = R"(<h2>Текущие итоги финала</h2>
<p class="note">Доля голосов каждого финалиста, в процентах. Обновление — раз в минуту.</p>
<table class="standings" cellspacing="0" cellpadding="0">
)";

// In table order, as AppendRow() takes the city at index - 1. With fewer entries than
// kContestantCount the rest would be empty views and those rows would show no city.
constexpr std::array<std::string_view, kContestantCount> kCities = {
    "г. Самара", "г. Тверь", "г. Казань", "г. Пермь", "г. Омск"};

// The rules in kRules quote this word as the button's name, so the two have to change together.
constexpr std::string_view kVoteButton = "Голосовать";

// Closes the table from kBlockTitle and the block's own div, which the blockStart given to Page()
// opens. The number of finalists is written out as a word and does not follow kContestantCount.
constexpr std::string_view kBlockEnd = R"(</table>
<p class="note">Всего финалистов: пять. Голосование завершится в воскресенье в 23:00 по
московскому времени; итоги будут объявлены в понедельник на этой странице.</p>
</div>
)";

// The last lines open the comments div and its heading; Russian() appends the generated comments
// right behind them, and the first line of kTail closes the div.
constexpr std::string_view kRules = R"(<div class="rules">
<h2>Правила голосования в финале</h2>
<ol>
<li>Голосовать могут все посетители сайта, регистрация не требуется.</li>
<li>С одного адреса принимается не более одного голоса в сутки; сутки отсчитываются от полуночи по
московскому времени.</li>
<li>Голос отдаётся за одного финалиста нажатием кнопки «Голосовать» рядом с его именем.</li>
<li>Голоса, поданные автоматически, а также голоса с адресов, замеченных в накрутке, не
учитываются. Решение о таких голосах принимает счётная комиссия конкурса.</li>
<li>Таблица итогов показывает доли голосов в процентах с точностью до десятой доли процента.</li>
<li>Итоги голосования окончательны и пересмотру не подлежат.</li>
<li>Организаторы вправе продлить голосование, если работа сайта была нарушена по техническим
причинам более чем на три часа.</li>
<li>Вопросы о ходе голосования можно задать на форуме в разделе «Финал» или письмом в редакцию.</li>
</ol>
</div>
<div class="comments">
<h2>Обсуждение финала</h2>
)";

constexpr std::array<std::string_view, 6> kAuthors = {
    "Марина_К", "dj_Сергей", "Ольга Петровна", "Виталик77", "Наташа из Твери", "Фанат_сцены"};

// Neighbouring literals without a comma join into one comment. A lost comma between two entries
// would merge them and leave the last of the eight views empty, which still compiles.
constexpr std::array<std::string_view, 8> kComments = {
    "Слушаю финалистов уже третью неделю и каждый раз не могу выбрать. Голосую каждый день, "
    "пусть победит тот, кто действительно поёт сердцем.",
    "Удивительно, как меняются проценты за один вечер! Утром была одна картина, к ночи совсем "
    "другая. Болеем всей семьёй.",
    "Жаль, что голосовать можно только раз в сутки. Зато честно, и никакие программы не помогут.",
    "Была на концерте в пятницу: живой звук, никакой фонограммы. После такого выбор стал "
    "очевиден.",
    "Уважаемые организаторы, обновите, пожалуйста, фотографии финалистов, на старых их трудно "
    "узнать.",
    "Кто знает, запись полуфинала где-нибудь выложат? Пропустила трансляцию из-за работы.",
    "Отличный конкурс, каждый год жду с нетерпением. Спасибо всем, кто его делает!",
    "Разрыв совсем небольшой, всё решится в последние часы. Не забывайте голосовать, друзья!"};

constexpr std::string_view kCommentDate = "апреля, ";

// The first closing div ends the comments opened in kRules, and the one after the archive ends the
// content div from kHead.
constexpr std::string_view kTail = R"(</div>
<div class="archive">
<h2>Архив конкурса</h2>
<p>«Открытая сцена» проводится с 2003 года. За это время в конкурсе приняли участие более двух
тысяч исполнителей, а многие победители прошлых лет стали известными артистами. В архиве собраны
записи всех финалов, интервью с победителями и фотографии с концертов. Раздел пополняется
каждую неделю.</p>
<p>Хотите участвовать в следующем сезоне? Приём заявок начнётся в сентябре. Следите за
новостями и подписывайтесь на рассылку, чтобы не пропустить начало отбора.</p>
</div>
</div>
<div id="bottom">
© 2003–2008 Народный конкурс «Открытая сцена». Все права защищены. При перепечатке материалов
ссылка на сайт обязательна.<br>
<a href="/about">О конкурсе</a> | <a href="/partners">Партнёры</a> | <a href="/ads">Реклама на
сайте</a> | <a href="/contacts">Связаться с редакцией</a>
</div>
</body>
</html>
)";

// Six authors and eight texts repeat as a pair only after 24 comments, so up to this count no
// author says the same thing twice.
constexpr int kCommentCount = 24;

// Converted once: the head, the rules and comments, the tail, and the Russian words of a row.
struct Texts {
    std::string head, blockTitle, blockEnd, rulesAndComments, tail, vote;
    std::array<std::string, kContestantCount> cities;
};

// The static is filled on the first call, and concurrent first callers wait for it. If a
// conversion throws, the static stays unset and the next call tries again.
const Texts& Russian() {
    static const Texts texts = [] {
        Texts t;
        t.head = Utf8To1251(kHead);
        t.blockTitle = Utf8To1251(kBlockTitle);
        t.blockEnd = Utf8To1251(kBlockEnd);
        t.tail = Utf8To1251(kTail);
        t.vote = Utf8To1251(kVoteButton);
        for (std::size_t i = 0; i < kCities.size(); ++i)
            t.cities[i] = Utf8To1251(kCities[i]);
        std::string comments(kRules);
        for (int i = 0; i < kCommentCount; ++i) {
            // Four comments a day: i = 0 to 3 fall on the 12th, i = 20 to 23 on the 17th.
            const int day = 12 + i / 4;
            // Stays within 10 to 59, so the minute has two digits without padding: i = 7 gives 10
            // + 49 = 59, i = 8 gives 10 + 56 % 50 = 16.
            const int minute = 10 + (i * 7) % 50;
            comments += "<div class=\"comment\"><span class=\"author\">";
            comments += kAuthors[static_cast<std::size_t>(i) % kAuthors.size()];
            comments += "</span> <span class=\"date\">" + std::to_string(day) + " ";
            comments += kCommentDate;
            comments += std::to_string(18 + i % 5) + ":" + std::to_string(minute);
            comments += "</span><p>";
            // Steps of 3 through 8 entries reach each text before one repeats: 0, 3, 6, 1, 4, 7,
            // 2, 5.
            comments += kComments[static_cast<std::size_t>(i * 3) % kComments.size()];
            comments += "</p></div>\n";
        }
        t.rulesAndComments = Utf8To1251(comments);
        return t;
    }();
    return texts;
}

// One row of the standings table. The markers are spelled out here so that the page without
// markers can write the same row in its changed layout.
struct RowMarkers {
    std::string_view placeClass;  // the percentage's span
    std::string_view barClass;    // the bar's div
};

// index counts from 1 and must not pass kContestantCount: it goes into the links and the photo's
// name as it is, and index - 1 picks the city without a range check. percent comes without its
// sign, bar in pixels.
void AppendRow(std::string& page, int index, std::string_view percent, std::int32_t bar,
               const RowMarkers& markers) {
    const Texts& ru = Russian();
    const std::string n = std::to_string(index);
    page += "<tr class=\"row\">\n<td class=\"num\">" + n + "</td>\n";
    page += "<td class=\"photo\"><img src=\"/img/final/" + n +
            ".jpg\" width=\"48\" height=\"48\" alt=\"\"></td>\n";
    page += "<td class=\"name\"><a href=\"/final/" + n + "\">";
    // Appended as it comes, with no conversion, so the name has to be in the page's encoding
    // already.
    page += ContestantName(index);
    page += "</a><br><span class=\"city\">" + ru.cities[static_cast<std::size_t>(index - 1)] +
            "</span></td>\n";
    // No quote after the equals sign, because placeClass brings the opening quote itself, as well
    // as the closing one and the end of the tag.
    page += "<td class=\"votes\"><span class=";
    page += markers.placeClass;
    page += std::string(percent) + "%</span></td>\n";
    // The open class attribute is finished by barClass, which also starts the style up to the
    // number. With the bar marker and 24 the result reads class="bar orange" style="height: 24px".
    page += "<td class=\"bar\"><div class=\"bar-box\"><div class=\"bar ";
    page += markers.barClass;
    page += std::to_string(bar) + "px\"></div></div></td>\n";
    page += "<td class=\"vote\"><a href=\"/vote/" + n + "\" class=\"button\">" + ru.vote +
            "</a></td>\n</tr>\n";
}

// blockStart and the markers go in unconverted, so they must be plain ASCII or Windows-1251
// already. Each row's bar is scaled against the whole of standings, which is why BarHeight() gets
// both.
std::string Page(std::string_view blockStart, const Tenths& standings, const RowMarkers& markers) {
    const Texts& ru = Russian();
    std::string page;
    page.reserve(20000);
    page += ru.head;
    page += blockStart;
    page += '\n';
    page += ru.blockTitle;
    for (int i = 1; i <= kContestantCount; ++i) {
        const std::int32_t t = standings[static_cast<std::size_t>(i - 1)];
        AppendRow(page, i, PercentText(t), BarHeight(t, standings), markers);
    }
    page += ru.blockEnd;
    page += ru.rulesAndComments;
    page += ru.tail;
    return page;
}

}  // namespace

std::string StandingsPage(const Tenths& standings) {
    // The markers start with the class attribute's quote and end inside the bar's style.
    static_assert(kPercentMarker == "\"contest-place orange\">");
    // AppendRow() writes its markup around exactly these strings. A marker cut differently would
    // leave broken quotes in the page, so the build stops instead.
    static_assert(kBarMarker == "orange\" style=\"height: ");
    return Page(kBlockMarker, standings, {kPercentMarker, kBarMarker});
}

// Uses StartingStandings() on each call, so this page does not move with the walk. The rows keep
// their structure and only the class names and the style property differ.
std::string NoMarkersPage() {
    return Page("<div class=\"results-col\" id=\"final\">", StartingStandings(),
                {"\"contest-share gold\">", "gold\" style=\"min-height: "});
}

std::string Garbage(std::uint64_t seed, std::size_t size) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        // Both row markers contain a double quote, as the asserts in StandingsPage() show, so
        // replacing that one byte rules them out whatever the seed.
        if (c == '"')
            c = '\'';
    }
    return bytes;
}

// Content-Length counts the bytes of body as passed, so the text must be converted before the
// call. An empty body gives a length of 0 and the answer ends after the blank line.
std::string HttpAnswer(int status, std::string_view reason, std::string_view contentType,
                       std::string_view body) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
    answer += reason;
    answer += "\r\nServer: contest-site\r\nContent-Type: ";
    answer += contentType;
    answer += "\r\nContent-Length: " + std::to_string(body.size());
    answer += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    answer += body;
    return answer;
}

// Compression comes first and chunking second: Content-Length and the chunk sizes both count the
// packed bytes. A chunked answer carries no Content-Length, since the final zero chunk marks its
// end.
std::string HttpAnswer(int status, std::string_view reason, std::string_view contentType,
                       std::string_view body, bool gzip, std::size_t chunkSize) {
    if (!gzip && chunkSize == 0)
        return HttpAnswer(status, reason, contentType, body);
    const std::string packed = gzip ? Gzip(body) : std::string(body);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
    answer += reason;
    answer += "\r\nServer: contest-site\r\nContent-Type: ";
    answer += contentType;
    if (gzip)
        answer += "\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding";
    if (chunkSize == 0) {
        answer += "\r\nContent-Length: " + std::to_string(packed.size());
        answer += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
        return answer + packed;
    }
    answer += "\r\nTransfer-Encoding: chunked";
    answer += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    char size[32];
    // A body of 2500 bytes with chunkSize 1000 goes out as 3e8, 3e8 and 1f4. n is never 0 here,
    // which matters because a chunk of size 0 ends the body.
    for (std::size_t at = 0; at < packed.size(); at += chunkSize) {
        const std::size_t n = std::min(chunkSize, packed.size() - at);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        answer += size;
        answer.append(packed, at, n);
        answer += "\r\n";
    }
    answer += "0\r\n\r\n";
    return answer;
}

// Compresses in a single deflate() call, so the output buffer has to be large enough beforehand
// and the length of data has to fit zlib's uInt. Empty data still gives a complete stream.
std::string Gzip(std::string_view data) {
    z_stream z{};
    // 16 above the window bits asks zlib for the gzip wrapping.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Freed before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib did not finish the stream");
    return out;
}

std::string Utf8To1251(std::string_view utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("iconv has no conversion from UTF-8 to CP1251");
    }
    std::string in(utf8);
    std::string out(utf8.size() + 1, '\0');  // never longer than the UTF-8 text
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv() stops at a character it cannot convert or at a sequence cut short at the end;
    // nothing of the partial result is returned.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        throw std::runtime_error("text not convertible to CP1251");
    }
    // outLeft is the unused room. The 14 UTF-8 bytes of the second city give a buffer of 15, of
    // which 7 stay unused, so 8 characters remain.
    out.resize(out.size() - outLeft);
    return out;
}
