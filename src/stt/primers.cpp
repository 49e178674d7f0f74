/*
 * Looks up a ready-made paragraph by language code in a table fixed at compile time, and falls
 * back to one general English paragraph when no code matches. The lookup compares the code it is
 * given with the table's entries in order and hands back a view of the matching text, so nothing
 * is allocated or copied on the way. The data is constant and there is no other state, so calls
 * need no lock and no set-up beforehand.
 */
#include "stt/primers.h"

#include <array>

namespace voxalune::stt {
namespace {

// Pairs a language code with its paragraph. Both members are views that own nothing, which works
// here because the table fills them from string literals, and those last as long as the program.
// Filling one from a temporary std::string would leave it dangling.
struct Primer {
  // Compared byte for byte in primer_for, so it must be spelled exactly as callers pass it, in
  // lower case and without a region.
  std::string_view code;
  // The size of this view counts bytes, not characters: in UTF-8 a Cyrillic letter takes two and a
  // Hangul syllable three, so a cut at an arbitrary byte can split a character.
  std::string_view text;
};

// A short spoken-style work memo per language, in the register dictation usually has, so that
// the decoder starts out with punctuation, capitals and digits.
constexpr std::string_view kDefaultPrimer =
    "I wanted to jot down a few thoughts quickly. The API deployment is scheduled for Thursday — we need to confirm the authentication flow is working correctly before then. Spoke with the team; the database migration should wrap up by Wednesday. For Q3, we should prioritize the mobile app improvements over the analytics features. Can someone check the Docker configuration? There might be a memory issue. Also, the Friday client meeting has been moved to 2 PM.";

// The count must follow the entries. One entry too many does not compile, but a count left too
// high does: the spare elements get an empty code and an empty text, and an empty language would
// then match one of them and receive no primer instead of the default. The order of the entries
// does not affect the result as long as their codes differ. The outer pair of braces is for
// std::array and the inner one for the array it holds; entries that are themselves braced need
// both.
constexpr std::array<Primer, 13> kPrimers{{
    {"en",  // English
     "So I wanted to jot down a few thoughts. The API deployment is scheduled for Thursday — we need to confirm the authentication flow is solid before then. Spoke with Kesta earlier; she says the database migration will wrap up by Wednesday. For Q3, I think we should prioritize mobile improvements over the analytics dashboard — we can revisit that next sprint. Oh, and can someone check the Docker config? There might be a memory issue. Also — the Friday client meeting is moved to 2 PM. I'll send the updated agenda tonight."},
    {"es",  // Spanish
     "Quería apuntar algunas cosas rápidamente. La implementación de la API está programada para el jueves; necesitamos confirmar que el flujo de autenticación funciona bien antes de eso. Hablé con Orvado y me confirmó que la migración de la base de datos estará lista el miércoles. Para el tercer trimestre, creo que deberíamos priorizar las mejoras de la app móvil. ¿Alguien puede revisar la configuración de Docker? Puede haber un problema de memoria. Además, la reunión del viernes con el cliente se mueve a las 2 PM."},
    {"fr",  // French
     "Je voulais noter quelques points rapidement. Le déploiement de l'API est prévu pour jeudi — nous devons vérifier que le flux d'authentification fonctionne correctement avant cela. J'ai parlé avec Ysane et elle confirme que la migration de la base de données sera terminée mercredi. Pour le troisième trimestre, je pense qu'on devrait prioriser les améliorations de l'appli mobile. Est-ce que quelqu'un peut vérifier la configuration Docker ? Aussi, la réunion client de vendredi est déplacée à 14h."},
    {"de",  // German
     "Ich wollte kurz ein paar Gedanken festhalten. Der API-Rollout ist für Donnerstag geplant — wir müssen sicherstellen, dass der Authentifizierungsfluss vorher korrekt funktioniert. Ich habe mit Wendur gesprochen; die Datenbankmigrierung soll bis Mittwoch abgeschlossen sein. Für Q3 würde ich die Mobile-App-Verbesserungen über das Analytics-Dashboard priorisieren. Kann jemand die Docker-Konfiguration prüfen? Es könnte ein Speicherproblem geben. Das Freitagsmeeting mit dem Kunden ist auf 14 Uhr verschoben."},
    {"it",  // Italian
     "Volevo annotare alcune cose velocemente. Il deploy dell'API è previsto per giovedì — dobbiamo verificare che il flusso di autenticazione funzioni prima di allora. Ho parlato con Teno e mi ha confermato che la migrazione del database sarà pronta mercoledì. Per il Q3, penso che dovremmo dare priorità ai miglioramenti dell'app mobile. Qualcuno può controllare la configurazione Docker? Potrebbe esserci un problema di memoria. Anche la riunione di venerdì con il cliente è spostata alle 14:00."},
    {"pt",  // Portuguese
     "Queria anotar algumas coisas rapidamente. O deploy da API está marcado para quinta-feira — precisamos confirmar que o fluxo de autenticação está funcionando corretamente. Falei com a Yra e ela confirmou que a migração do banco de dados vai terminar na quarta. Para o Q3, acho que devemos priorizar as melhorias do app mobile em vez do dashboard. Alguém pode verificar a configuração do Docker? Pode haver um problema de memória. A reunião de sexta com o cliente foi movida para as 14h."},
    {"ru",  // Russian
     "Хотел быстро записать несколько мыслей. Развёртывание API запланировано на четверг — нам нужно убедиться, что поток аутентификации работает корректно. Говорил с Лемиром; он подтвердил, что миграция базы данных завершится к среде. На Q3 я думаю стоит приоритизировать улучшения мобильного приложения. Кто-нибудь может проверить конфигурацию Docker? Кажется, есть проблема с памятью. Пятничная встреча с клиентом перенесена на 14:00."},
    {"ja",  // Japanese
     "いくつかのことをメモしておきたいと思います。APIのデプロイは木曜日に予定されています。その前に認証フローが正常に動作しているか確認する必要があります。柚川さんと話しました。データベースの移行は水曜日までに完了する予定です。Q3については、アナリティクスダッシュボードよりもモバイルアプリの改善を優先すべきだと思います。誰かDockerの設定を確認できますか？メモリの問題があるかもしれません。金曜日のクライアントミーティングは午後2時に変更になりました。"},
    {"ko",  // Korean
     "몇 가지 생각을 빠르게 메모하고 싶었습니다. API 배포는 목요일로 예정되어 있습니다. 그 전에 인증 흐름이 제대로 작동하는지 확인해야 합니다. 탁 팀장과 이야기했는데, 데이터베이스 마이그레이션은 수요일까지 완료될 예정입니다. Q3에는 애널리틱스 대시보드보다 모바일 앱 개선을 우선시해야 한다고 생각합니다. 누군가 Docker 설정을 확인해 줄 수 있나요? 메모리 문제가 있을 수 있습니다. 금요일 클라이언트 미팅은 오후 2시로 변경되었습니다."},
    {"zh",  // Chinese
     "我想快速记录几件事。API部署定于周四，我们需要在此之前确认认证流程正常运行。我和小戈谈过了，他确认数据库迁移将在周三前完成。对于Q3，我认为我们应该优先考虑移动应用改进，而不是分析仪表板。有人可以检查一下Docker配置吗？可能存在内存问题。另外，周五与客户的会议改到下午2点了。"},
    {"ar",  // Arabic
     "أريد تدوين بعض الأفكار بسرعة. نشر واجهة برمجة التطبيقات مقرر يوم الخميس — نحتاج إلى التأكد من أن تدفق المصادقة يعمل بشكل صحيح قبل ذلك. تحدثت مع عتيد وأكد أن ترحيل قاعدة البيانات سيكتمل بحلول الأربعاء. بالنسبة للربع الثالث، أعتقد أننا يجب أن نعطي الأولوية لتحسينات التطبيق المحمول. هل يمكن لأحد التحقق من إعداد Docker؟ قد تكون هناك مشكلة في الذاكرة. اجتماع الجمعة مع العميل تم تغييره إلى الساعة 2 مساءً."},
    {"hi",  // Hindi
     "मैं कुछ विचार जल्दी नोट करना चाहता था। API डिप्लॉयमेंट गुरुवार को निर्धारित है — हमें यह सुनिश्चित करना होगा कि उससे पहले ऑथेंटिकेशन फ्लो सही से काम कर रही हो। सोव से बात की, उन्होंने बताया कि डेटाबेस माइग्रेशन बुधवार तक पूरी हो जाएगी। Q3 के लिए, मुझे लगता है कि हमें एनालिटिक्स डैशबोर्ड की जगह मोबाइल ऐप सुधारों को प्राथमिकता देनी चाहिए। क्या कोई Docker कॉन्फिग चेक कर सकता है? मेमोरी की समस्या हो सकती है। शुक्रवार की क्लाइंट मीटिंग दोपहर 2 बजे हो गई है।"},
    {"bn",  // Bengali
     "আমি দ্রুত কিছু বিষয় নোট করতে চেয়েছিলাম। API ডিপ্লয়মেন্ট বৃহস্পতিবার নির্ধারিত আছে। তার আগে অথেনটিকেশন ফ্লো সঠিকভাবে কাজ করছে কিনা নিশ্চিত করতে হবে। তোরিকের সাথে কথা বলেছি; তিনি জানিয়েছেন ডেটাবেস মাইগ্রেশন বুধবারের মধ্যে শেষ হবে। Q3-এর জন্য আমার মনে হয় আমাদের মোবাইল অ্যাপ উন্নতিকে প্রাধান্য দেওয়া উচিত। Docker কনফিগ কেউ চেক করতে পারবেন? মেমোরি সমস্যা হতে পারে।"},
}};

}  // namespace

// The returned view points into static storage, so it stays valid after the call and the caller
// has nothing to free. There is no error result: "fr" gives the French text, while "FR", "fr-CA"
// and an empty string match no entry and give the default. A caller that has a region tag must
// therefore reduce it to the bare code first.
std::string_view primer_for(std::string_view language) {
  // The first match wins, so a second entry with the same code would never be reached. With 13
  // short codes a linear scan is enough.
  for (const auto& primer : kPrimers)
    if (primer.code == language) return primer.text;
  // Also English, but worded differently from the "en" entry, so an unknown code and "en" give
  // different prompts.
  return kDefaultPrimer;
}

}  // namespace voxalune::stt
