/*
 * Holds the wording for agreeing to the terms and for account, sign-in and deletion notices, each
 * in nine languages. Entries are positional, and every table keeps the same order: simplified
 * Chinese, traditional Chinese, English, Japanese, Korean, Spanish, French, German, Portuguese.
 * The CnStrings constants are whole tables, while each function keeps its table private and
 * returns what text() gives on that call, so nothing is cached here.
 */
#include "l10n/account_email_strings.h"

namespace CnStrings {
// Adjacent literals without a comma join into one entry: the Spanish text spans two lines yet
// fills only the sixth place. The space before the closing quote belongs to the sentence, and a
// comma there would push French, German and Portuguese one place down.
const CnText termsSoon{
    "国内版使用条款即将提供，请先查看隐私政策。",
    "國內版使用條款即將提供，請先查看隱私政策。",
    "The China edition terms of use will be available soon. Please read the privacy policy first.",
    "中国版の利用規約は近日公開予定です。まずプライバシーポリシーをご確認ください。",
    "중국판 이용약관은 곧 제공됩니다. 먼저 개인정보 처리방침을 확인해 주세요.",
    "Los términos de uso de la edición para China estarán disponibles pronto. Lee primero la política de "
    "privacidad.",
    "Les conditions d'utilisation de l'édition Chine seront bientôt disponibles. Consultez d'abord la politique de "
    "confidentialité.",
    "Die Nutzungsbedingungen der China-Edition folgen in Kürze. Bitte lesen Sie zuerst die Datenschutzerklärung.",
    "Os termos de uso da edição China estarão disponíveis em breve. Leia primeiro a política de privacidade.",
};

// Names both documents, so a single answer covers the terms and the privacy policy together.
const CnText agreementTitle{
    "请阅读并同意《使用条款》和《隐私政策》",
    "請閱讀並同意《使用條款》和《隱私政策》",
    "Please read and agree to the Terms of Use and Privacy Policy",
    "利用規約とプライバシーポリシーをお読みになり、同意してください",
    "이용약관과 개인정보 처리방침을 읽고 동의해 주세요",
    "Lee y acepta los Términos de uso y la Política de privacidad",
    "Veuillez lire et accepter les Conditions d'utilisation et la Politique de confidentialité",
    "Bitte lesen Sie die Nutzungsbedingungen und die Datenschutzerklärung und stimmen Sie zu",
    "Leia e aceite os Termos de uso e a Política de privacidade",
};

// Several entries share a line, but the order is unchanged: Spanish to Portuguese are on the
// second line.
const CnText agreementAgree{
    "同意并继续", "同意並繼續", "Agree and continue", "同意して続ける", "동의하고 계속",
    "Aceptar y continuar", "Accepter et continuer", "Zustimmen und fortfahren", "Concordar e continuar",
};

// Entries that read alike are still written out, because a place stands for a language: the two
// Chinese ones are equal here, as are the Spanish and Portuguese ones. Dropping a duplicate would
// shift every later language.
const CnText agreementCancel{
    "取消", "取消", "Cancel", "キャンセル", "취소", "Cancelar", "Annuler", "Abbrechen", "Cancelar",
};
}  // namespace CnStrings

QString passwordAlreadySetMessage()
{
    // Built at compile time and kept once for all calls. Entries must stay constant expressions
    // such as literals; text made at run time cannot go in.
    static constexpr CnText text{
        "这个账号已经设置过密码了",
        "這個帳號已經設定過密碼了",
        "This account already has a password",
        "このアカウントにはすでにパスワードが設定されています",
        "이 계정에는 이미 비밀번호가 설정되어 있습니다",
        "Esta cuenta ya tiene contraseña",
        "Ce compte a déjà un mot de passe",
        "Dieses Konto hat bereits ein Passwort",
        "Esta conta já tem senha",
    };
    return text.text();
}

// Speaks only of Apple's hidden addresses and says what to enter instead, so it does not suit
// other address errors.
QString privateRelayNotAllowedMessage()
{
    static constexpr CnText text{
        "请填写你自己的常用邮箱，不能使用 Apple 隐藏邮箱",
        "請填寫你自己的常用郵箱，不能使用 Apple 隱藏郵箱",
        "Enter your own email address, not an Apple hidden email",
        "Apple の「メールを非公開」ではなく、ご自身のメールアドレスを入力してください",
        "Apple 이메일 가리기가 아닌 본인의 이메일을 입력하세요",
        "Introduce tu propio correo, no un correo oculto de Apple",
        "Saisissez votre propre e-mail, pas un e-mail masqué Apple",
        "Geben Sie Ihre eigene E-Mail an, keine versteckte Apple-E-Mail",
        "Informe seu próprio e-mail, não um e-mail oculto da Apple",
    };
    return text.text();
}

// Tells the user to sign in with that address and then link Apple. Unlike appleEmailExistsMessage,
// it does not mention Google as an earlier way to sign in.
QString emailTakenMessage()
{
    static constexpr CnText text{
        "这个邮箱已有账号，请用该邮箱登录后在设置里绑定 Apple",
        "這個郵箱已有帳號，請用該郵箱登入後在設定裡綁定 Apple",
        "This email already has an account. Sign in with it, then link Apple in Settings",
        "このメールアドレスは登録済みです。そのアドレスでログインし、設定で Apple を連携してください",
        "이 이메일은 이미 계정이 있습니다. 해당 이메일로 로그인한 뒤 설정에서 Apple을 연결하세요",
        "Este correo ya tiene una cuenta. Inicia sesión con él y vincula Apple en Ajustes",
        "Cet e-mail a déjà un compte. Connectez-vous avec, puis liez Apple dans Réglages",
        "Diese E-Mail hat bereits ein Konto. Melden Sie sich damit an und verknüpfen Sie Apple in den Einstellungen",
        "Este e-mail já tem uma conta. Entre com ele e vincule o Apple em Ajustes",
    };
    return text.text();
}

// Counterpart of appleEmailExistsMessage with the providers swapped: the parentheses list email
// and Apple, the ways left when Google is the one to link. A change of wording in one usually
// belongs in the other.
QString googleEmailExistsMessage()
{
    // Every entry after the two Chinese ones is split over two literals, so commas, not line ends,
    // mark where a language stops.
    static constexpr CnText text{
        "这个邮箱已有账号。请先用原来的方式（邮箱或 Apple）登录，再到设置里绑定 Google",
        "這個郵箱已有帳號。請先用原來的方式（郵箱或 Apple）登入，再到設定裡綁定 Google",
        "This email already has an account. Sign in the way you did before (email or Apple) first, then link Google "
        "in Settings",
        "このメールアドレスは登録済みです。先に元の方法（メールまたは Apple）でログインし、設定で Google "
        "を連携してください",
        "이 이메일은 이미 계정이 있습니다. 먼저 기존 방식(이메일 또는 Apple)으로 로그인한 뒤 설정에서 Google을 "
        "연결하세요",
        "Este correo ya tiene una cuenta. Primero inicia sesión como lo hacías antes (correo o Apple) y luego vincula "
        "Google en Ajustes",
        "Cet e-mail a déjà un compte. Connectez-vous d’abord comme avant (e-mail ou Apple), puis liez Google dans "
        "Réglages",
        "Diese E-Mail hat bereits ein Konto. Melden Sie sich zuerst wie bisher an (E-Mail oder Apple) und verknüpfen "
        "Sie dann Google in den Einstellungen",
        "Este e-mail já tem uma conta. Primeiro entre da forma que usava antes (e-mail ou Apple) e depois vincule o "
        "Google em Ajustes",
    };
    return text.text();
}

// Google stands in the parentheses and Apple in the linking step; swapping them would send the
// user to the sign-in that is still to be linked.
QString appleEmailExistsMessage()
{
    static constexpr CnText text{
        "这个邮箱已有账号。请先用原来的方式（邮箱或 Google）登录，再到设置里绑定 Apple",
        "這個郵箱已有帳號。請先用原來的方式（郵箱或 Google）登入，再到設定裡綁定 Apple",
        "This email already has an account. Sign in the way you did before (email or Google) first, then link Apple "
        "in Settings",
        "このメールアドレスは登録済みです。先に元の方法（メールまたは Google）でログインし、設定で Apple "
        "を連携してください",
        "이 이메일은 이미 계정이 있습니다. 먼저 기존 방식(이메일 또는 Google)으로 로그인한 뒤 설정에서 Apple을 "
        "연결하세요",
        "Este correo ya tiene una cuenta. Primero inicia sesión como lo hacías antes (correo o Google) y luego "
        "vincula Apple en Ajustes",
        "Cet e-mail a déjà un compte. Connectez-vous d’abord comme avant (e-mail ou Google), puis liez Apple dans "
        "Réglages",
        "Diese E-Mail hat bereits ein Konto. Melden Sie sich zuerst wie bisher an (E-Mail oder Google) und "
        "verknüpfen Sie dann Apple in den Einstellungen",
        "Este e-mail já tem uma conta. Primeiro entre da forma que usava antes (e-mail ou Google) e depois vincule o "
        "Apple em Ajustes",
    };
    return text.text();
}

// Fits one pairing only: verify with Google, then go on linking Apple.
QString passwordlessReauthGoogleMessage()
{
    static constexpr CnText text{
        "为了账号安全，请先用 Google 重新验证一次，再继续绑定 Apple。",
        "為了帳號安全，請先用 Google 重新驗證一次，再繼續綁定 Apple。",
        "For your security, verify with Google once more, then continue linking Apple.",
        "アカウントを守るため、先に Google で再認証してから Apple の連携を続けてください。",
        "계정 보안을 위해 먼저 Google로 한 번 더 인증한 뒤 Apple 연결을 계속하세요.",
        "Por seguridad, verifica de nuevo con Google y luego continúa vinculando Apple.",
        "Pour votre sécurité, vérifiez-vous d’abord avec Google, puis poursuivez la liaison d’Apple.",
        "Zu Ihrer Sicherheit bestätigen Sie sich zuerst erneut mit Google und verknüpfen dann Apple.",
        "Para sua segurança, verifique-se novamente com o Google e depois continue vinculando o Apple.",
    };
    return text.text();
}

// Offers both providers as alternatives, so it holds for either. It mentions no password.
QString deleteAccountReauthMessage()
{
    static constexpr CnText text{
        "为了账号安全，请先用 Apple／Google 重新验证一次，再继续注销账号。",
        "為了帳號安全，請先用 Apple／Google 重新驗證一次，再繼續註銷帳號。",
        "For your security, verify with Apple or Google once more, then continue deleting your account.",
        "アカウントを守るため、先に Apple／Google で再認証してから、アカウントの削除を続けてください。",
        "계정 보안을 위해 먼저 Apple／Google로 한 번 더 인증한 뒤 계정 삭제를 계속하세요.",
        "Por seguridad, verifica de nuevo con Apple o Google y luego continúa eliminando la cuenta.",
        "Pour votre sécurité, vérifiez-vous d’abord avec Apple ou Google, puis poursuivez la suppression du compte.",
        "Zu Ihrer Sicherheit bestätigen Sie sich zuerst erneut mit Apple oder Google und löschen dann das Konto.",
        "Para sua segurança, verifique-se novamente com Apple ou Google e depois continue excluindo a conta.",
    };
    return text.text();
}

// Makes two promises: the cloud account, phrases and images are gone for good, and data on the
// device stays. If deletion ever covers more or less, all nine entries have to change with it.
QString deleteAccountPasswordlessBody()
{
    static constexpr CnText text{
        "云端的账号、常用语和图片会被永久删除，不能恢复。本机的数据不受影响。",
        "雲端的帳號、常用語和圖片會被永久刪除，無法復原。本機的資料不受影響。",
        "Your cloud account, phrases and images will be permanently deleted and cannot be recovered. Data on this "
        "device is not affected.",
        "クラウド上のアカウント、定型文、画像は完全に削除され、元に戻せません。この端末のデータには影響しません。",
        "클라우드의 계정, 상용구, 이미지가 영구 삭제되며 복구할 수 없습니다. 이 기기의 데이터는 영향을 받지 않습니다.",
        "Tu cuenta en la nube, las frases y las imágenes se eliminarán de forma permanente y no se podrán recuperar. "
        "Los datos de este dispositivo no se ven afectados.",
        "Votre compte cloud, vos phrases et vos images seront supprimés définitivement et ne pourront pas être "
        "récupérés. Les données de cet appareil ne sont pas affectées.",
        "Ihr Cloud-Konto, Ihre Phrasen und Bilder werden dauerhaft gelöscht und können nicht wiederhergestellt werden. "
        "Daten auf diesem Gerät sind nicht betroffen.",
        "Sua conta na nuvem, as frases e as imagens serão excluídas permanentemente e não poderão ser recuperadas. Os "
        "dados deste dispositivo não são afetados.",
    };
    return text.text();
}
