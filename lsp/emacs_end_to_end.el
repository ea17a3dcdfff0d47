;;; emacs_end_to_end.el --- drives eglot against plixo-lsp in emacs --batch  -*- lexical-binding: t -*-
;;
;; Loads a configuration (PLIXO_CONFIG), opens a module (PLIXO_FILE) through it, waits for
;; the server eglot started, puts the cursor on the first assignment to PLIXO_WORD and asks
;; eglot's xref backend for the references and the definition.  Writes what it got as
;; JSON to PLIXO_OUT: places as (file, line from 0, character from 0), the major mode, the
;; coding system, the server's project root, its initialization options and how many
;; servers run; on an error, "failure" with the message.

(require 'json)
(package-initialize)

(defvar plixo-out nil)

(defun plixo-place (item)
  (let ((location (xref-item-location item)))
    `((file . ,(xref-file-location-file location))
      (line . ,(1- (xref-location-line location)))
      (character . ,(xref-file-location-column location)))))

(let ((result '()))
  (condition-case err
      (progn
        (load (getenv "PLIXO_CONFIG") nil t)
        (find-file (getenv "PLIXO_FILE"))
        (push `(mode . ,(symbol-name major-mode)) result)
        (push `(coding . ,(symbol-name buffer-file-coding-system)) result)
        ;; eglot-ensure starts the server after the command that opened the file.
        (run-hooks 'post-command-hook)
        (let ((waited 0))
          (while (and (not (eglot-current-server)) (< waited 200))
            (accept-process-output nil 0.1)
            (setq waited (1+ waited))))
        (let ((server (eglot-current-server)))
          (unless server (error "eglot started no server"))
          (push `(root . ,(directory-file-name (expand-file-name (project-root (eglot--project server)))))
                result)
          (push `(servers . ,(hash-table-count eglot--servers-by-project)) result)
          (push `(initializationOptions . ,(eglot-initialization-options server)) result)
          (goto-char (point-min))
          (search-forward (concat (getenv "PLIXO_WORD") " = "))
          (goto-char (match-beginning 0))
          (push `(cursor . ((line . ,(1- (line-number-at-pos))) (character . ,(current-column)))) result)
          (let ((id (xref-backend-identifier-at-point 'eglot)))
            (push `(references . ,(vconcat (mapcar #'plixo-place (xref-backend-references 'eglot id))))
                  result)
            (push `(definition . ,(vconcat (mapcar #'plixo-place (xref-backend-definitions 'eglot id))))
                  result))
          (eglot-shutdown server)))
    (error (push `(failure . ,(error-message-string err)) result)))
  (with-temp-file (getenv "PLIXO_OUT")
    (insert (json-encode result))))
(kill-emacs 0)
